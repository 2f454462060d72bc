// The login form that starts lot runs.
#pragma once

#include "shared/login.h"   // what the form fills in

// The login window with the login date and time and the form as
// config\product.men holds it.
void ShowLoginWindow();
int RunLogin();
