/*
 * Notification states 2, 3, 4 and 7 count as busy; any other value does not.
 */
#include "platform/window_utilities.hpp"

namespace quorvane {

bool notification_state_busy(std::int64_t state) {
    switch (state) {
    case 2: // QUNS_BUSY
    case 3: // QUNS_RUNNING_D3D_FULL_SCREEN
    case 4: // QUNS_PRESENTATION_MODE
    case 7: // QUNS_APP
        return true;
    default: return false;
    }
}

} // namespace quorvane
