// What the display says about an XEmbed tray, the only place where a status icon can show.
// UI thread only.
#pragma once

namespace kova::gtk {

// Whether the default display is an X11 one.
bool on_x11();

// Whether an XEmbed tray manager owns its selection on the default screen now.
bool xembed_tray_present();

}  // namespace kova::gtk
