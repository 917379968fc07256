#pragma once
// The label commands: point, line and curved labels and callouts added with
// a style built from their optional fields, removal, clearing, the on/off
// switch, zoom, the visible-label budget, the glyph atlas, and the two
// typography and declutter requests that change nothing.
#include "labels/style.hpp"
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// The style of each adding command: given fields, else the defaults.
LabelStyle label_style(const cmd::AddLabel& c);
LabelStyle label_style(const cmd::AddLineLabel& c);
LabelStyle label_style(const cmd::AddCurvedLabel& c);
LabelStyle label_style(const cmd::AddCallout& c);

// Runs `command` when it is a label command and answers whether it was.
bool execute_label_cmd(Viewer& viewer, const ViewerCmd& command);

}  // namespace mervane::viewer
