// Fills frontend_session_ops from the real session library (session/, input/).
#pragma once

#include "frontend/session_ops.h"

struct colecosession;

frontend_session_ops frontend_ops_for_session(colecosession* session);
