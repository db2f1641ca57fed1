// py/state.cpp: the one interpreter state record.
#include "py/state.h"

om_state_ctx_t om_state_ctx;
