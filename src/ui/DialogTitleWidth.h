#pragma once

class QObject;
class QWidget;

namespace TW::DialogTitleWidth {

// The width a window needs for the window manager to show its whole title:
// the title in a bold title-bar font and room for the bar's icon and
// buttons. Capped at the width of the screen's free area.
int needed(const QWidget *window);

// From now on every dialog of the program is made at least as wide as its
// title needs when it shows, and when its title or its size changes while
// shown.
// Message boxes size themselves for their titles and are left alone.
void install(QObject *application);

} // namespace TW::DialogTitleWidth
