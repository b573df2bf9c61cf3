#pragma once

// The thin drawing layer: a laid-out menu drawn through a Dear ImGui draw list in the wire
// style (stroked captions with glows, self-drawing panel borders, lit controls), with the
// system font for labels, notes and fields.

#include <imgui.h>

#include "App/Menus/Control/MenuController.hpp"
#include "App/Menus/Fonts/FontTextMeasure.hpp"
#include "App/Menus/Fonts/MenuFonts.hpp"
#include "App/Menus/Kit/MenuLayout.hpp"

namespace rf::menus {

// Draws every layer of `menus` into `list`; `pixelsPerPoint` maps window points to pixels.
void drawMenus(ImDrawList& list, const MenuController& menus, MenuFonts& fonts, ViewSize size,
               float pixelsPerPoint);
// The same picture in three lists, to draw one after the other: what covers the whole window
// and stands still before any other part (a screen's backdrop, a wash over the match) into
// `beneath`, what else stands still into `still`, what changes by itself now (pulses, easing
// lights, panels drawing in) into `moving`. A still part that overlaps a moving one drawn
// before it goes to `moving` too, clipped to the pixels the moving parts can touch, and to
// `still` clipped to the others, so each pixel takes every part in order and what `moving` draws
// again each frame stays within what moves. `scratch` is working space for measuring the parts.
void drawMenus(ImDrawList& beneath, ImDrawList& still, ImDrawList& moving, ImDrawList& scratch,
               const MenuController& menus, MenuFonts& fonts, ViewSize size, float pixelsPerPoint);

}  // namespace rf::menus
