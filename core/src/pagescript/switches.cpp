#include "pagescript/js/thread.h"
namespace pagescript::sm {
void stop_script_service() {}
}
