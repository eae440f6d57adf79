// The program's bridge, for the pages of its own windows (the main window and the overlay windows): the shell puts
// `invoke` and `listen` on window before any script of the page runs, and this module hands them on to the modules
// that import them.
//   invoke(command, args)   calls one of the program's commands; a promise of its reply (rejected with the error text)
//   listen(event, handler)  calls handler(payload) on each event of that name; returns the function that stops it
export const invoke = (command, args) => window.invoke(command, args);
export const listen = (event, handler) => window.listen(event, handler);
