// Test stand-in for "schtasks": /Create (with /F, /SC DAILY, /ST, /TN, /TR) and /Delete (with /F, /TN), answered
// as Windows answers them. Each call's arguments, one a line and a line "--" after them, are added to the file
// "schtasks.calls" of the state folder; a task is the file "<name>.task" there with its "st=" and "tr=" lines. A
// file "schtasks.refuse" there makes every call fail with access denied, as for a user the policy refuses.
#include <filesystem>
#include <fstream>
#include <map>

#include "standin.h"

using namespace qv::standin;

int main()
{
    const std::vector<std::string> args = Arguments();
    {
        std::ofstream calls(std::filesystem::u8path(StatePath("schtasks.calls")), std::ios::binary | std::ios::app);
        for (const std::string& arg : args)
            calls << arg << "\n";
        calls << "--\n";
    }
    if (std::filesystem::exists(std::filesystem::u8path(StatePath("schtasks.refuse")))) {
        Err("ERROR: Access is denied.\r\n");
        return 1;
    }
    std::map<std::string, std::string> options;
    std::string verb;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "/Create" || arg == "/Delete")
            verb = arg;
        else if (arg == "/F")
            options[arg] = "yes";
        else if (i + 1 < args.size())
            options[arg] = args[++i];
        else
            options[arg] = "";
    }
    const std::string name = options["/TN"];
    const std::filesystem::path task = std::filesystem::u8path(StatePath(name + ".task"));
    if (verb == "/Create" && !name.empty() && !options["/TR"].empty() && options["/SC"] == "DAILY" &&
        options["/ST"].size() == 5) {
        if (std::filesystem::exists(task) && options["/F"].empty()) {
            Err("ERROR: Cannot create a file when that file already exists.\r\n");
            return 1;
        }
        std::ofstream out(task, std::ios::binary | std::ios::trunc);
        out << "st=" << options["/ST"] << "\ntr=" << options["/TR"] << "\n";
        Out("SUCCESS: The scheduled task \"" + name + "\" has successfully been created.\r\n");
        return 0;
    }
    if (verb == "/Delete" && !name.empty()) {
        if (!std::filesystem::remove(task)) {
            Err("ERROR: The system cannot find the file specified.\r\n");
            return 1;
        }
        Out("SUCCESS: The scheduled task \"" + name + "\" was successfully deleted.\r\n");
        return 0;
    }
    Err("ERROR: Invalid syntax.\r\nType \"SCHTASKS /?\" for usage.\r\n");
    return 1;
}
