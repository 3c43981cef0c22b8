// quorvelctl's entry: the command line as UTF-8, then RunCtl on the standard streams.
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "ctl/ctlargs.h"
#include "platform/stdstreams.h"
#ifdef _WIN32
#include "platform/win32/dllsearch_win32.h"
#include "platform/win32/unicode.h"
#endif

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    // As the panel: DLLs from the system folder only, and no loader box for a command that misses one (the
    // console user reads the reason in the output instead).
    qv::win32::RestrictDllSearchToSystem();
    qv::win32::QuietLoaderErrors();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(qv::win32::Narrow(argv[i]));
    // Lines redirected into a file are read with `type` or Notepad; JSON stays UTF-8 for the programs that read it.
    qv::SetFileTextForPeople(!qv::ctl::ParseArguments(args).options.json);
    const int code = qv::ctl::RunCtl(args, qv::StandardOutput(), qv::StandardError());
    qv::StandardOutput().flush();
    qv::StandardError().flush();
    return code;
}
#else
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return qv::ctl::RunCtl(args, qv::StandardOutput(), qv::StandardError());
}
#endif
