// The window toolkit in one include: windows built from skin layouts, controls, the image
// cache, the layout parser, the message loop and the hosts.
#pragma once

#include "ui/kit/access/accessible_tree.h"
#include "ui/kit/controls/buttons.h"
#include "ui/kit/controls/combo.h"
#include "ui/kit/controls/containers.h"
#include "ui/kit/controls/control.h"
#include "ui/kit/controls/edit.h"
#include "ui/kit/controls/progress.h"
#include "ui/kit/controls/text_controls.h"
#include "ui/kit/host/application.h"
#include "ui/kit/host/messages.h"
#include "ui/kit/host/notify.h"
#include "ui/kit/host/ui_thread.h"
#include "ui/kit/host/window_impl_base.h"
#include "ui/kit/layout/layout_parser.h"
#include "ui/kit/paint/bitmap.h"
#include "ui/kit/paint/image_cache.h"
#include "ui/kit/paint/image_decoder.h"
#include "ui/kit/paint/text_painter.h"
#include "ui/kit/skin/skin_archive.h"
