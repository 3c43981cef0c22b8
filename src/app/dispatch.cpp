#include "app/dispatch.h"

#include <exception>

#include "core/dialogs.h"
#include "core/error.h"
#include "core/text.h"

namespace qv {

bool Dispatch(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const AppError& e) {
        Ui().ShowError(BoxText(e.Text()));
    } catch (const std::exception& e) {
        Ui().ShowError(BoxText(e.what()));
    }
    return false;
}

} // namespace qv
