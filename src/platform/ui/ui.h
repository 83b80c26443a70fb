#pragma once
// The UI framework in one include.
//
// Each class's C++ members are the implementations behind its selectors. Code whose calls an
// interception must see (the host, the probe) sends the selectors; the members serve the host's
// set-up and tests.

#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/color.h"
#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/notification_names.h"
#include "platform/ui/reset.h"
#include "platform/ui/responder.h"
#include "platform/ui/scene.h"
#include "platform/ui/screen.h"
#include "platform/ui/tester.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
