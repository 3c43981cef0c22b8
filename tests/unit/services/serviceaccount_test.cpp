// The services' own accounts: after each install the service is told its virtual account and that account gets
// the folders of the table (read and run where the server runs from, modify where it writes), folders to write
// made first, folders the environment lacks passed over; the removal takes the entries out while the service
// still exists, and gives them back when the service stays. The safe form keeps the accounts of the folders the
// services run from.
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/folders.h"
#include "service_fixture.h"
#include "services/serviceaccount.h"
#include "services/services.h"
#include "support/servers.h"

namespace qv::test {
namespace {

using State = FakeServiceManager::State;
using Lines = std::vector<std::string>;

// Records each change with the service's state at that moment: a virtual account is known only while its service
// exists.
class GrantsSeenByTheServiceManager final : public FolderGrants {
public:
    explicit GrantsSeenByTheServiceManager(FakeServiceManager& scm) : scm_(scm) { SetFolderGrants(this); }
    ~GrantsSeenByTheServiceManager() override { SetFolderGrants(nullptr); }

    long failGrants = 0;
    Lines calls;                 // "grant FOLDER ACCOUNT rx|m", "revoke FOLDER ACCOUNT"
    Lines changesWithoutService; // the changes made while the account's service was missing

    bool Available() override { return true; }
    long Grant(const std::string& folder, const std::string& account, FolderAccess access) override
    {
        Note("grant " + folder + " " + account + (access == FolderAccess::Modify ? " m" : " rx"), account);
        return failGrants;
    }
    long Revoke(const std::string& folder, const std::string& account) override
    {
        Note("revoke " + folder + " " + account, account);
        return 0;
    }

private:
    void Note(const std::string& call, const std::string& account)
    {
        calls.push_back(call);
        if (scm_.services[account.substr(account.find('\\') + 1)].state == State::Missing)
            changesWithoutService.push_back(call);
    }
    FakeServiceManager& scm_;
};

class ServiceAccountTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // A program folder without phpMyAdmin, Apache's logs or the temporary folder.
        for (const char* folder : {"apache", "php", "quorvel", "mysql/data"})
            ASSERT_TRUE(CreateFolders(dir.path() + folder));
        ResolveRecordsAt(dir.path());
        ProductSystemConfig.Id = "quorvel";
    }
    std::string At(const std::string& relative) const { return dir.path() + relative; }

    TempDir dir;
    GrantsSeenByTheServiceManager grants{scm};
};

TEST_F(ServiceAccountTest, InstallGrantsTheTablesFoldersAndRemovalTakesThemOut)
{
    ASSERT_TRUE(InstallService(Server("apacheqv")));
    ASSERT_TRUE(InstallService(Server("mysqlqv")));
    EXPECT_EQ(scm.services["apacheqv"].account, "NT SERVICE\\apacheqv");
    EXPECT_EQ(scm.services["mysqlqv"].account, "NT SERVICE\\mysqlqv");
    const std::string apache = " NT SERVICE\\apacheqv", mysql = " NT SERVICE\\mysqlqv";
    EXPECT_EQ(grants.calls, (Lines{"grant " + At("apache") + apache + " rx", "grant " + At("php") + apache + " rx",
                                   // no phpmyadmin folder here: nothing to read
                                   "grant " + At("quorvel") + apache + " rx",
                                   "grant " + At("apache\\logs") + apache + " m", "grant " + At("tmp") + apache + " m",
                                   // nor its cache folder
                                   "grant " + At("mysql") + mysql + " rx", "grant " + At("mysql\\data") + mysql + " m",
                                   "grant " + At("tmp") + mysql + " m"}));
    // The folders the servers write are made when missing.
    EXPECT_EQ(KindOfPath(At("apache\\logs")), PathKind::Folder);
    EXPECT_EQ(KindOfPath(At("tmp")), PathKind::Folder);
    EXPECT_EQ(KindOfPath(At("phpmyadmin")), PathKind::Missing); // not made for its cache folder

    grants.calls.clear();
    EXPECT_TRUE(UninstallAllServices());
    EXPECT_EQ(grants.calls, (Lines{"revoke " + At("apache") + apache, "revoke " + At("php") + apache,
                                   "revoke " + At("phpmyadmin") + apache, "revoke " + At("quorvel") + apache,
                                   "revoke " + At("apache\\logs") + apache, "revoke " + At("tmp") + apache,
                                   "revoke " + At("phpmyadmin\\tmp") + apache, "revoke " + At("mysql") + mysql,
                                   "revoke " + At("mysql\\data") + mysql, "revoke " + At("tmp") + mysql}));
    EXPECT_TRUE(grants.changesWithoutService.empty()) << grants.changesWithoutService[0];
    EXPECT_EQ(Panel(), (Lines{"正在安装服务：apacheqv...成功安装服务。", "正在安装服务：mysqlqv...成功安装服务。",
                              "正在停止服务：apacheqv...服务已停止。", "正在卸载服务：apacheqv...成功卸载。",
                              "正在停止服务：mysqlqv...服务已停止。", "正在卸载服务：mysqlqv...成功卸载。"}));
}

TEST_F(ServiceAccountTest, ARefusalLeavesTheGrantsAsTheServiceRuns)
{
    // The service manager refuses the account: the service runs as installed, and no folder is changed for it.
    scm.services["apacheqv"].configFails = true;
    EXPECT_TRUE(InstallService(Server("apacheqv")));
    EXPECT_TRUE(grants.calls.empty());
    EXPECT_EQ(scm.services["apacheqv"].account, "");

    // A folder whose entry cannot be set is named, once for each.
    grants.failGrants = 5;
    ASSERT_TRUE(InstallService(Server("mysqlqv")));
    const Lines panel = Panel();
    EXPECT_EQ(std::count(panel.begin(), panel.end(),
                         "无法让服务账户 NT SERVICE\\mysqlqv 访问文件夹 " + DisplayPath(At("mysql\\data")) +
                             "（错误 5）：服务可能无法读取或写入其中的文件。"),
              1)
        << MessagePanelText();

    // A removal the service manager refuses leaves the service as it was: its entries come back.
    grants.failGrants = 0;
    scm.services["mysqlqv"].deleteFails = true;
    grants.calls.clear();
    EXPECT_EQ(RemoveService(Server("mysqlqv")), UninstallOutcome::Failed);
    const std::string mysql = " NT SERVICE\\mysqlqv";
    EXPECT_EQ(grants.calls, (Lines{"revoke " + At("mysql") + mysql, "revoke " + At("mysql\\data") + mysql,
                                   "revoke " + At("tmp") + mysql, "grant " + At("mysql") + mysql + " rx",
                                   "grant " + At("mysql\\data") + mysql + " m", "grant " + At("tmp") + mysql + " m"}));
}

TEST(ServiceAccountsIn, TheSafeFormKeepsTheAccountsOfTheFoldersTheServicesRunFrom)
{
    Sandbox sb;
    ResolveRecordsAt("C:\\qv\\");
    ProductSystemConfig.Id = "quorvel";
    struct Case {
        const char* folder;
        Lines accounts;
    } cases[] = {
        {"C:\\qv\\apache\\bin\\", {"NT SERVICE\\apacheqv"}},
        {"C:/QV/Php", {"NT SERVICE\\apacheqv"}},
        {"C:\\qv\\mysql\\bin\\", {"NT SERVICE\\mysqlqv"}},
        {"C:\\qv\\quorvel\\www", {"NT SERVICE\\apacheqv"}},
        {"C:\\qv\\tmp", {}},     // written, not run from: the safe form is for the folders programs run from
        {"C:\\qv\\", {}},        // the program folder itself: the panel's, no service's
        {"C:\\qv\\apache2", {}}, // a name that only begins like one of them
    };
    for (const Case& c : cases) {
        Lines accounts;
        for (const AccountAccess& a : ServiceAccountsIn(c.folder)) {
            accounts.push_back(a.account);
            EXPECT_EQ(a.access, FolderAccess::ReadRun) << c.folder;
        }
        EXPECT_EQ(accounts, c.accounts) << c.folder;
    }
}

} // namespace
} // namespace qv::test
