/*
 * Keeps one installed Dialogs pointer and a do-nothing fallback; Ui hands out whichever applies,
 * so callers always get a usable reference.
 */
#include "core/dialogs.h"

namespace qv {

namespace {
class NoDialogs final : public Dialogs {
public:
    void ShowMessage(const std::string&) override {}
    bool AskYesNo(const std::string&) override { return false; }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    void ShowError(const std::string&) override {}
};

NoDialogs noDialogs;
Dialogs* installed = nullptr;
} // namespace

Dialogs& Ui()
{
    return installed ? *installed : noDialogs;
}

void SetDialogs(Dialogs* dialogs)
{
    // Passing nullptr brings back the fallback; the pointer is only stored, never deleted, so the
    // instance must outlive every later Ui call.
    installed = dialogs;
}

} // namespace qv
