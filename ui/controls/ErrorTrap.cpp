/*
 * Sorts the exception being handled by type and shows its text.
 */
#include "ErrorTrap.h"

#include "Dialogs.h"
#include "data/errors/Errors.h"

#include <exception>

namespace apteka::ui {

void reportCurrentException() noexcept {
    try {
        // Rethrows the caller's exception so the handlers can match it; Abort stands first so that
        // no broader handler shows a box for it.
        throw;
    } catch (const Abort&) {
    } catch (const Error& error) {
        dialogs().showError(withFullStop(error.message()));
    } catch (const std::exception& error) {
        dialogs().showError(withFullStop(QString::fromUtf8(error.what())));
    } catch (...) {
        dialogs().showError(withFullStop(QStringLiteral("Unknown error")));
    }
}

} // namespace apteka::ui
