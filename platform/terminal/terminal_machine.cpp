#include "platform/terminal/terminal_machine.h"
