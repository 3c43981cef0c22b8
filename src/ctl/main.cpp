// quorvelctl's entry: the command line as UTF-8, then RunCtl.
#include <iostream>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#ifdef _WIN32
#include "platform/win32/unicode.h"
#endif

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(qv::win32::Narrow(argv[i]));
    return qv::ctl::RunCtl(args, std::cout, std::cerr);
}
#else
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return qv::ctl::RunCtl(args, std::cout, std::cerr);
}
#endif
