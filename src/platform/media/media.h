#pragma once
// The media framework in one include.

#include "platform/media/content_source.h"
#include "platform/media/layer_class.h"
#include "platform/media/picture_in_picture_controller.h"
#include "platform/media/player.h"
#include "platform/media/player_layer.h"
#include "platform/media/sample_buffer.h"
#include "platform/media/sample_buffer_display_layer.h"
