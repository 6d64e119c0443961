// The window toolkit in one include: windows built from skin layouts, controls, the image
// cache, the layout parser, the message loop and the hosts.
#pragma once

#include "ui/kit/application.h"
#include "ui/kit/bitmap.h"
#include "ui/kit/buttons.h"
#include "ui/kit/combo.h"
#include "ui/kit/containers.h"
#include "ui/kit/control.h"
#include "ui/kit/edit.h"
#include "ui/kit/image_cache.h"
#include "ui/kit/image_decoder.h"
#include "ui/kit/layout_parser.h"
#include "ui/kit/messages.h"
#include "ui/kit/notify.h"
#include "ui/kit/progress.h"
#include "ui/kit/skin_archive.h"
#include "ui/kit/text_controls.h"
#include "ui/kit/text_painter.h"
#include "ui/kit/ui_thread.h"
#include "ui/kit/window_impl_base.h"
