#pragma once
// A render before the sandbox's system call filter is in place, so that what
// rendering sets up once is set up: fontconfig, pango and FreeType with
// pango's start-up thread, gdk-pixbuf's PNG loader and the MIME database for
// data: images, and librsvg's filter thread pool (where the host's limit on
// threads leaves room for it).

namespace svg::renderer {

// False if the document did not render (no fonts, say); the worker serves
// all the same.
bool WarmUpRenderer();

}  // namespace svg::renderer
