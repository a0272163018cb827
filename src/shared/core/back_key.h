#pragma once

// The key that asked to go back. Esc is the desktop's dismiss key: it closes what is open but
// never leaves the application; Alt+Left and the mouse's back button are the full back request.
enum class BackKey { back, dismiss };
