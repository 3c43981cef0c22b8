// Test stand-in for PHP's program: "--version" prints PHP's version lines.
#include "standin.h"

using namespace qv::standin;

int main()
{
    auto args = Arguments();
    if (args.size() == 1 && args[0] == "--version") {
        Out("PHP 7.4.33 (cli) (built: Nov  2 2022 16:00:55) ( ZTS Visual C++ 2017 x64 )\r\n"
            "Copyright (c) The PHP Group\r\n"
            "Zend Engine v3.4.0, Copyright (c) Zend Technologies\r\n");
        return 0;
    }
    Err("php stand-in: only --version\r\n");
    return 1;
}
