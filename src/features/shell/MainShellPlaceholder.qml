import Miravo

// The file the router opens for the shell route; the shell itself is MainShell.
MainShell {}
