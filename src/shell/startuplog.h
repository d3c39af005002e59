// Start-up as a person sees it ends when a file list shows its first names, not when the window
// is mapped. With the logging category "ruv.startup" turned on (QT_LOGGING_RULES=
// "ruv.startup.debug=true"), the window logs the wall-clock time of that first paint, so that it
// can be measured from outside the process. Off, it costs nothing.
#pragma once

namespace ruv {

class MainWindow;

void logFirstPaintedList(MainWindow &window);

} // namespace ruv
