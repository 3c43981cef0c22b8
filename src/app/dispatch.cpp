#include "app/dispatch.h"

#include <exception>

#include "core/dialogs.h"
#include "core/error.h"

namespace qv {

bool Dispatch(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const AppError& e) {
        Ui().ShowError(e.what());
    } catch (const std::exception& e) {
        Ui().ShowError(e.what());
    }
    return false;
}

} // namespace qv
