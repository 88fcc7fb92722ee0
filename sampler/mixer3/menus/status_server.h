#pragma once
// What other subsystems hand the remote console's status server. The server itself comes with
// the console; until then the pending message is only kept. User-interface thread only.
#include <QString>

namespace turnova {

// Text that the status server sends its client as "<MSG>" + text + "</MSG>" at its next send,
// and then empties. Writers escape "<" and "&", so the text cannot forge other records.
inline QString sv_additionalMsg;

}  // namespace turnova
