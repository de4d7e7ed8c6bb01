#include "mode_environment.hpp"

namespace quorvane {

// The service manager gives the service its environment; the probe and set-up find Program Files
// through the known-folder API and read nothing else from theirs.
void enter_mode_environment(HelperMode /*mode*/) {}

} // namespace quorvane
