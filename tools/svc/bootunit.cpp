// The systemd unit of a state folder's automatic services.
#include "svc/bootunit.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "svc/cgroup.h"

namespace qv::svc {

namespace {

// A link to the unit inside this folder is what makes multi-user.target pull the unit in at boot,
// matching the unit's WantedBy line.
constexpr const char* kWantsFolder = "multi-user.target.wants";

// A path as one systemd word: quoted, with the quote and the backslash escaped (the state folder and the tools'
// folder may hold spaces); a "%" doubled, since systemd expands specifiers.
std::string Quoted(const std::string& text)
{
    // For example, a"b%c becomes "a\"b%%c": the quote gains a backslash, the percent sign is
    // doubled, and the whole is wrapped in quotes.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

std::string ProgramFolder()
{
    char buf[4096];
    // readlink does not add a terminating null, so only the n bytes it returns are used; on
    // failure the folder is empty, and the unit's commands then begin with "/net".
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<std::size_t>(n));
    // The last path component is dropped, so /opt/q/bin/sc gives /opt/q/bin, the folder the unit
    // expects the net tool in.
    return path.substr(0, path.rfind('/'));
}

} // namespace

std::string BootUnitFolder()
{
    // A non-empty QV_SYSTEMD_UNIT_DIR overrides the folder. Otherwise only root gets the system
    // folder, and an empty result makes SyncBootUnit do nothing.
    if (const char* dir = std::getenv("QV_SYSTEMD_UNIT_DIR"); dir && *dir)
        return dir;
    return ::geteuid() == 0 ? "/etc/systemd/system" : "";
}

std::string BootUnitName(const std::string& stateFolder)
{
    // The name comes from a hash of the state folder, so each state folder has a unit of its own.
    return "quorvel-services-" + StateFolderHash(stateFolder) + ".service";
}

std::string BootUnitText(const std::string& stateFolder, const std::string& toolsFolder,
                         const std::vector<Registration>& automatic)
{
    const std::string net = Quoted(toolsFolder + "/net");
    // Each start and stop may take its service's own bound; the unit's bounds cover all of them.
    int startSec = 30, stopSec = 30;
    for (const Registration& reg : automatic) {
        startSec += reg.startTimeoutSec;
        stopSec += reg.stopTimeoutSec;
    }
    std::string text = "# Written by the service tools of " + stateFolder +
                       ": starts its automatic services at boot and stops them\n"
                       "# cleanly at shutdown. Rewritten when a service comes or goes, removed with the last "
                       "automatic one.\n"
                       "[Unit]\n"
                       "Description=Quorvel services of " +
                       stateFolder +
                       "\n"
                       "After=network.target local-fs.target remote-fs.target\n"
                       "\n"
                       "[Service]\n"
                       "Type=oneshot\n"
                       "RemainAfterExit=yes\n"
                       "Environment=" +
                       Quoted("QV_SERVICE_STATE=" + stateFolder) + "\n";
    // "-": a service that does not start does not keep the next one from being started.
    for (const Registration& reg : automatic)
        text += "ExecStart=-" + net + " start " + Quoted(reg.name) + "\n";
    // Services stop in the reverse of their start order, so a service started later stops first.
    for (auto it = automatic.rbegin(); it != automatic.rend(); ++it)
        text += "ExecStop=-" + net + " stop " + Quoted(it->name) + "\n";
    text += "TimeoutStartSec=" + std::to_string(startSec) + "\nTimeoutStopSec=" + std::to_string(stopSec) +
            "\n\n[Install]\nWantedBy=multi-user.target\n";
    return text;
}

std::vector<Registration> AutomaticServices(const StateFolder& folder)
{
    std::vector<Registration> automatic;
    if (!folder.Exists())
        return automatic;
    DIR* dir = ::opendir(folder.Path().c_str());
    if (!dir)
        return automatic;
    std::vector<std::string> stems;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        constexpr std::string_view ext = ".service";
        // Files that carry the temporary prefix are skipped, so a registration still being written
        // is not read.
        if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0 &&
            name.rfind(kTemporaryPrefix, 0) != 0)
            stems.push_back(name.substr(0, name.size() - ext.size()));
    }
    ::closedir(dir);
    for (const std::string& stem : stems) {
        Registration reg;
        std::string error;
        // Registrations that cannot be read, are not automatic (start type 2) or are pending
        // deletion are left out.
        if (folder.ReadRegistration(stem, reg, error) && reg.startType == 2 && !reg.deletePending)
            automatic.push_back(reg);
    }
    std::sort(automatic.begin(), automatic.end(), [](const Registration& a, const Registration& b) {
        // Boot order is autoOrder; equal orders fall back to the name, so the unit text is the
        // same on each run.
        return a.autoOrder != b.autoOrder ? a.autoOrder < b.autoOrder : a.name < b.name;
    });
    return automatic;
}

bool SyncBootUnit(const StateFolder& folder, std::string& error)
{
    const std::string unitFolder = BootUnitFolder();
    if (unitFolder.empty())
        return true;
    const std::string name = BootUnitName(folder.Path());
    const std::string unit = unitFolder + "/" + name;
    const std::string link = unitFolder + "/" + kWantsFolder + "/" + name;
    const std::vector<Registration> automatic = AutomaticServices(folder);
    // With no automatic service left, the link and then the unit are removed; unlink errors, such
    // as a file already gone, are ignored.
    if (automatic.empty()) {
        ::unlink(link.c_str());
        ::unlink(unit.c_str());
        return true;
    }
    ::mkdir(unitFolder.c_str(), 0755);
    ::mkdir((unitFolder + "/" + kWantsFolder).c_str(), 0755);
    if (!ReplaceStateFile(unit, BootUnitText(folder.Path(), ProgramFolder(), automatic)) ||
        ::chmod(unit.c_str(), 0644) != 0) {
        error = "Cannot write the boot unit " + unit + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The link is created only when nothing occupies its place, so an existing link, even a
    // dangling one, is left as it is.
    if (::lstat(link.c_str(), &st) != 0 && ::symlink(unit.c_str(), link.c_str()) != 0) {
        error = "Cannot enable the boot unit " + unit + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace qv::svc
