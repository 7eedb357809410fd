#pragma once

struct xcb_connection_t;

// The application's own connection to the X server; null without X11 or before the application exists.
xcb_connection_t* x11Connection();
