// Login-state repair: after a password change, a reset or a resize the secure
// partition is brought back into the logon state the user had.
#pragma once

// Brings the secure partition into the wanted logon state; the SDK result.
int _FixUSBStatus(const char* password, bool wantLogon);
