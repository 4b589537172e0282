/*
 * Lays out parsed TeX as a tree of boxes and paints that tree with cairo. A recursive typesetter
 * turns nodes into items, joins them with the spacing their atom classes call for, and takes its
 * distances mostly from the constants of the math font. Positions are relative to the parent's
 * baseline with y growing downward, while ascent and descent are measured away from the baseline.
 * A missing glyph throws out of the whole layout, and typeset turns that into an error value.
 */
#include "state/markdown_math/tex_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/memory/gobject_ptr.h"
#include "state/kit/kit_paint.h"
#include "state/kit/pango_owned.h"
#include "state/markdown_math/tex_math_font.h"
#include "state/markdown_math/tex_symbols.h"

namespace vessa {
namespace {

// Unwinds the layout to `typeset`, which turns it into the error value.
struct TexLayoutError {
  std::string message;
};

enum class Level { display, text, script, scriptScript };

// The size level and position rules for one part of a formula. A cramped part uses the font's
// lower shift for superscripts, as under a root or in a denominator.
struct Style {
  Level level = Level::text;
  bool cramped = false;
  bool isDisplay() const { return level == Level::display; }
  bool isScript() const { return level == Level::script || level == Level::scriptScript; }
};

// Display and text lead to script, script leads to scriptScript, and that level stays where it is,
// so deeper nesting shrinks no further.
Style scriptOf(Style s) {
  return {s.level == Level::display || s.level == Level::text ? Level::script : Level::scriptScript, s.cramped};
}
Style crampedOf(Style s) { return {s.level, true}; }
// The parts of a display fraction are set in text style, which has the same font size; only a
// fraction nested in them starts to shrink.
Style fractionPartOf(Style s) {
  switch (s.level) {
    case Level::display:
      return {Level::text, s.cramped};
    case Level::text:
      return {Level::script, s.cramped};
    default:
      return {Level::scriptScript, s.cramped};
  }
}

// Spacing between adjacent atoms in eighteenths of an em: 1 thin, 2 medium,
// 3 thick; negative means only outside scripts. Rows are the left atom.
constexpr std::array<std::array<int, 8>, 8> atomSpacing{{
    {0, 1, -2, -3, 0, 0, 0, -1},
    {1, 1, 0, -3, 0, 0, 0, -1},
    {-2, -2, 0, 0, -2, 0, 0, -2},
    {-3, -3, 0, 0, -3, 0, 0, -3},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, -2, -3, 0, 0, 0, -1},
    {-1, -1, 0, -1, -1, -1, -1, -1},
    {-1, 1, -2, -3, -1, 0, -1, -1},
}};

// The enum values index the table directly, so the order of TexAtom must match its rows and
// columns. A code of -3 gives 5 mu in text and 0 in scripts.
double spacingMu(TexAtom left, TexAtom right, Style style) {
  const int code = atomSpacing[static_cast<int>(left)][static_cast<int>(right)];
  if (code < 0 && style.isScript()) return 0;
  const int kind = code < 0 ? -code : code;
  return kind == 0 ? 0 : kind + 2;  // 3, 4 or 5 mu
}

// A box moved down by `dy` (up when negative).
TexBox shifted(TexBox box, double dy) {
  TexBox outer;
  outer.width = box.width;
  outer.ascent = box.ascent - dy;
  outer.descent = box.descent + dy;
  outer.children.push_back({0, dy, std::move(box)});
  return outer;
}

// The parent's extents only grow to cover the child. A child of ascent 8 placed at y = -5 needs an
// ascent of 13. Callers that want a different width set it afterwards.
void place(TexBox& into, TexBox child, double x, double y) {
  into.ascent = std::max(into.ascent, child.ascent - y);
  into.descent = std::max(into.descent, child.descent + y);
  into.width = std::max(into.width, x + child.width);
  into.children.push_back({x, y, std::move(child)});
}

// The bar stands on its own baseline, so the y it is placed at is its lower edge.
TexBox rule(double width, double thickness) {
  TexBox box;
  box.kind = TexBox::Kind::rule;
  box.width = width;
  box.ascent = thickness;
  return box;
}

// An empty box that takes up width; the width may be negative for a negative space.
TexBox strut(double width) {
  TexBox box;
  box.width = width;
  return box;
}

// A laid-out atom: its box, how it spaces, and what scripts and accents need
// to know of a single glyph.
struct Item {
  TexBox box;
  TexAtom atom = TexAtom::ord;
  bool isSpace = false;
  double italic = 0;
  std::optional<unsigned> singleGlyph;
};

// Holds references to the font and the options, so both must outlive it. In typeset it lives for
// one expression only.
class Typesetter {
 public:
  Typesetter(const TexMathFont& font, const TexTypesetOptions& options) : font_(font), options_(options) {}

  TexBox layoutFormula(const TexNode& formula) {
    return layoutList(formula.children, {options_.style == TexMathStyle::display ? Level::display : Level::text});
  }

 private:
  // Both script sizes are taken from the base size and do not compound: at 16 with a font value of
  // 70 percent, script is 11.2 wherever it occurs.
  double sizeOf(Style s) const {
    switch (s.level) {
      case Level::script:
        return options_.size * font_.percent(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN) / 100;
      case Level::scriptScript:
        return options_.size * font_.percent(HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN) / 100;
      default:
        return options_.size;
    }
  }
  // Font constants are scaled to the size of the given style, so passing a script style yields
  // proportionally smaller distances.
  double constant(hb_ot_math_constant_t which, Style s) const { return font_.constant(which, sizeOf(s)); }
  double axis(Style s) const { return constant(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, s); }

  // Throws rather than drawing a blank, so one unsupported character refuses the whole formula.
  // The message buffer has room for the text and eight hex digits.
  unsigned glyphOf(char32_t c) const {
    if (auto g = font_.glyph(c)) return *g;
    char name[32];
    std::snprintf(name, sizeof name, "no glyph for U+%04X", static_cast<unsigned>(c));
    throw TexLayoutError{name};
  }

  TexBox glyphBox(unsigned glyph, double size, double* italic = nullptr) const {
    const TexGlyphMetrics m = font_.metrics(glyph, size);
    TexBox box;
    box.kind = TexBox::Kind::glyph;
    box.glyph = glyph;
    box.size = size;
    box.width = m.advance;
    box.ascent = m.ascent;
    box.descent = m.descent;
    if (italic) *italic = m.italic;
    return box;
  }

  // All items are laid out before they are joined, because the class of an operator depends on
  // what follows it as well.
  TexBox layoutList(const std::vector<TexNode>& nodes, Style style, bool leadingOrd = false) {
    std::vector<Item> items;
    items.reserve(nodes.size());
    for (const TexNode& node : nodes) items.push_back(layoutNode(node, style));
    return joinItems(items, style, leadingOrd);
  }

  // Works in two passes: the first settles the atom classes, the second places the boxes with the
  // spacing between those classes. When leadingOrd is set, the list behaves as if an ordinary atom
  // stood before it, which gives a leading relation its space.
  TexBox joinItems(std::vector<Item>& items, Style style, bool leadingOrd) {
    // A binary operator with nothing to combine on its left or right is an
    // ordinary symbol (a leading minus).
    std::optional<TexAtom> previous = leadingOrd ? std::optional(TexAtom::ord) : std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) {
      Item& item = items[i];
      if (item.isSpace) continue;
      if (item.atom == TexAtom::bin) {
        const bool leftBlocks = !previous || *previous == TexAtom::bin || *previous == TexAtom::op ||
                                *previous == TexAtom::rel || *previous == TexAtom::open ||
                                *previous == TexAtom::punct;
        std::optional<TexAtom> next;
        for (std::size_t j = i + 1; j < items.size() && !next; ++j) {
          if (!items[j].isSpace) next = items[j].atom;
        }
        const bool rightBlocks =
            !next || *next == TexAtom::rel || *next == TexAtom::close || *next == TexAtom::punct;
        if (leftBlocks || rightBlocks) item.atom = TexAtom::ord;
      }
      // The settled class is what the next item sees. In "a + - b" the plus stays binary, then the
      // minus finds a binary on its left and becomes ordinary.
      previous = item.atom;
    }
    TexBox list;
    double x = 0;
    previous = leadingOrd ? std::optional(TexAtom::ord) : std::nullopt;
    // A mu is an eighteenth of the current size. At 16 a thick space of 5 mu is about 4.44.
    const double mu = sizeOf(style) / 18;
    for (Item& item : items) {
      // An explicit space does not reset the previous atom, so the spacing between its neighbours
      // is added to it.
      if (!item.isSpace) {
        if (previous) x += spacingMu(*previous, item.atom, style) * mu;
        previous = item.atom;
      }
      const double width = item.box.width;
      place(list, std::move(item.box), x, 0);
      x += width;
    }
    // Negative spaces can bring x below the furthest edge reached, or below zero; the list takes
    // the final x but not less than zero.
    list.width = std::max(x, 0.0);
    return list;
  }

  Item layoutNode(const TexNode& node, Style style) {
    Item item = layoutNucleus(node, style);
    if (node.superscript.empty() && node.subscript.empty()) return item;
    // Scripts go above and below only for operators in display style; in other cases they stand to
    // the right of the nucleus.
    const bool limits = node.limits && style.isDisplay() &&
                        (node.kind == TexNodeKind::largeOperator || node.kind == TexNodeKind::operatorName);
    // Moving the item hands over its box, while its atom class is a plain value and remains for
    // joinItems.
    item.box = limits ? attachLimits(std::move(item), node, style) : attachScripts(std::move(item), node, style);
    // With scripts attached the box is no longer one glyph, so neither the slant correction nor
    // the accent position of that glyph applies to it.
    item.italic = 0;
    item.singleGlyph.reset();
    return item;
  }

  // Lays out a node without its scripts, which layoutNode adds afterwards. The kinds that contain
  // other nodes recurse through layoutList.
  Item layoutNucleus(const TexNode& node, Style style) {
    Item item;
    item.atom = node.atom;
    switch (node.kind) {
      case TexNodeKind::symbol: {
        // The styled form of a letter is tried first; if the font lacks it, the plain symbol is
        // used, and only when that is missing too does the layout fail.
        const auto styled = font_.glyph(texStyledLetter(node.symbol, node.letters));
        const unsigned glyph = styled ? *styled : glyphOf(node.symbol);
        item.box = glyphBox(glyph, sizeOf(style), &item.italic);
        item.singleGlyph = glyph;
        return item;
      }
      case TexNodeKind::group:
        item.box = layoutList(node.children, style);
        return item;
      case TexNodeKind::space:
        item.box = strut(node.em * sizeOf(style));
        item.isSpace = true;
        return item;
      case TexNodeKind::largeOperator:
        item.box = largeOperator(node, style, &item.italic);
        return item;
      case TexNodeKind::operatorName:
        item.box = layoutList(node.children, style);
        return item;
      case TexNodeKind::text:
        item.box = textBox(node.text, sizeOf(style));
        return item;
      case TexNodeKind::fraction:
        item.box = fraction(node, style);
        return item;
      case TexNodeKind::radical:
        item.box = radical(node, style);
        return item;
      case TexNodeKind::delimited:
        item.box = delimited(layoutList(node.children, style), node.open, node.close, style);
        return item;
      case TexNodeKind::sizedDelimiter:
        // The wanted height is given in ems, so the delimiter scales with the current size rather
        // than with its content.
        item.box = centredOnAxis(stretched(node.symbol, node.em * sizeOf(style), style), style);
        return item;
      case TexNodeKind::table:
        item.box = table(node, style);
        return item;
      case TexNodeKind::accent:
        item.box = accent(node, style);
        return item;
      case TexNodeKind::overline:
      case TexNodeKind::underline:
        item.box = bar(node, style);
        return item;
    }
    return item;
  }

  // Text is shaped by Pango in the surrounding family, not in the math font. The box keeps the
  // layout, so painting does not shape the text again.
  TexBox textBox(const std::string& text, double size) const {
    ScratchContext scratch;
    GObjectPtr<PangoLayout> layout(pango_cairo_create_layout(scratch.cr));
    const PangoFontDescriptionPtr description(pango_font_description_from_string(options_.textFamily.c_str()));
    // An absolute size is in device units, so the screen's dots per inch do not scale the text
    // differently from the math beside it.
    pango_font_description_set_absolute_size(description.get(), size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), description.get());
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    TexBox box;
    box.kind = TexBox::Kind::text;
    box.width = static_cast<double>(logical.width) / PANGO_SCALE;
    box.ascent = static_cast<double>(pango_layout_get_baseline(layout.get())) / PANGO_SCALE;
    // Pango gives the baseline as a distance from the top, so what remains of the height lies
    // below it.
    box.descent = static_cast<double>(logical.height) / PANGO_SCALE - box.ascent;
    box.text = std::move(layout);
    return box;
  }

  TexBox centredOnAxis(TexBox box, Style style) const {
    // With ascent 12, descent 4 and an axis at 3, the middle is 4 above the baseline, so the box
    // moves down by 1 and its middle lands on the axis.
    const double dy = (box.ascent - box.descent) / 2 - axis(style);
    return shifted(std::move(box), dy);
  }

  // The glyph of `c`, or its variant or assembly at least `height` tall,
  // standing on the baseline.
  TexBox stretched(char32_t c, double height, Style style) const {
    const double size = sizeOf(style);
    TexBox box;
    for (const TexGlyphPiece& piece : font_.verticalVariant(glyphOf(c), height, size)) {
      TexBox glyph = glyphBox(piece.glyph, size);
      // Each piece's lower edge ends up its offset above the baseline: the descent is cancelled
      // first. A piece at offset 0 rests on the baseline, so the ascent of the result serves as
      // its full height.
      const double y = -(piece.offset + glyph.descent);
      place(box, std::move(glyph), 0, y);
    }
    return box;
  }

  TexBox largeOperator(const TexNode& node, Style style, double* italic) const {
    const unsigned base = glyphOf(node.symbol);
    unsigned glyph = base;
    // Outside display style the plain glyph is used; in display style a larger variant is looked
    // up from the font's minimum height.
    if (style.isDisplay()) {
      const double minHeight = constant(HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT, style);
      glyph = font_.largerVariant(base, minHeight, sizeOf(style));
    }
    return centredOnAxis(glyphBox(glyph, sizeOf(style), italic), style);
  }

  // Sets the limits centred above and below an operator. The lower limit is cramped and the upper
  // one is not.
  TexBox attachLimits(Item nucleus, const TexNode& node, Style style) {
    const Style scriptStyle = scriptOf(style);
    std::optional<TexBox> over, under;
    if (!node.superscript.empty()) over = layoutList(node.superscript.front().children, scriptStyle);
    if (!node.subscript.empty()) under = layoutList(node.subscript.front().children, crampedOf(scriptStyle));
    double width = nucleus.box.width;
    if (over) width = std::max(width, over->width);
    if (under) width = std::max(width, under->width);
    TexBox box;
    // The extents are read before the box is moved away.
    const double nucleusAscent = nucleus.box.ascent, nucleusDescent = nucleus.box.descent;
    const double nucleusWidth = nucleus.box.width;
    place(box, std::move(nucleus.box), (width - nucleusWidth) / 2, 0);
    if (over) {
      // The baseline of the upper limit keeps both a minimum gap and a minimum rise. With nucleus
      // ascent 12, gap 2, limit descent 1 and minimum rise 4, it lies 12 + max(3, 4) = 16 above.
      const double rise = nucleusAscent + std::max(constant(HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN, style) + over->descent,
                                                   constant(HB_OT_MATH_CONSTANT_UPPER_LIMIT_BASELINE_RISE_MIN, style));
      // Half the slant correction moves the upper limit right and the lower one left, so that they
      // follow a leaning operator such as an integral.
      const double x = (width - over->width) / 2 + nucleus.italic / 2;
      place(box, std::move(*over), x, -rise);
    }
    if (under) {
      const double drop = nucleusDescent + std::max(constant(HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN, style) + under->ascent,
                                                    constant(HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN, style));
      const double x = (width - under->width) / 2 - nucleus.italic / 2;
      place(box, std::move(*under), x, drop);
    }
    box.width = std::max(box.width, width);
    return box;
  }

  // Sets scripts to the right of the nucleus. The shifts begin at the font's defaults and are then
  // only increased until each condition holds.
  TexBox attachScripts(Item nucleus, const TexNode& node, Style style) {
    const Style scriptStyle = scriptOf(style);
    std::optional<TexBox> sup, sub;
    if (!node.superscript.empty()) sup = layoutList(node.superscript.front().children, scriptStyle);
    if (!node.subscript.empty()) sub = layoutList(node.subscript.front().children, crampedOf(scriptStyle));
    const bool single = nucleus.singleGlyph.has_value();
    double supShift = style.cramped ? constant(HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED, style)
                                    : constant(HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP, style);
    double subShift = constant(HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN, style);
    // A taller construct, such as a fraction or a bracketed group, ties its scripts to its own top
    // and bottom; a single glyph keeps the default shifts so that scripts line up along a row of
    // letters.
    if (!single) {
      supShift = std::max(supShift,
                          nucleus.box.ascent - constant(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BASELINE_DROP_MAX, style));
      subShift = std::max(subShift,
                          nucleus.box.descent + constant(HB_OT_MATH_CONSTANT_SUBSCRIPT_BASELINE_DROP_MIN, style));
    }
    // Keeps the bottom of the superscript above a minimum height, and the line after it keeps the
    // top of the subscript below a maximum one.
    if (sup) supShift = std::max(supShift, sup->descent + constant(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN, style));
    if (sub) subShift = std::max(subShift, sub->ascent - constant(HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX, style));
    if (sup && sub) {
      // The distance from the superscript's bottom to the subscript's top. With 6 - 1 = 5 and 5 -
      // 2 = 3 the gap is 2; if 3 is needed, the subscript alone moves down by 1.
      const double gap = (supShift - sup->descent) - (sub->ascent - subShift);
      const double minGap = constant(HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN, style);
      if (gap < minGap) subShift += minGap - gap;
    }
    TexBox box;
    const double base = nucleus.box.width;
    place(box, std::move(nucleus.box), 0, 0);
    const double after = constant(HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT, style);
    double right = base;
    if (sup) {
      // The superscript clears the slant of the nucleus, while the subscript tucks in at its plain
      // width.
      const double x = base + nucleus.italic;
      right = std::max(right, x + sup->width);
      place(box, std::move(*sup), x, -supShift);
    }
    if (sub) {
      right = std::max(right, base + sub->width);
      place(box, std::move(*sub), base, subShift);
    }
    box.width = right + after;
    return box;
  }

  // The node must have two children, numerator first. Without a bar it lays out a stack, as for
  // binomials, and any delimiters are wrapped round the finished fraction.
  TexBox fraction(const TexNode& node, Style style) {
    // A forced style replaces the surrounding one before anything is measured, so it also governs
    // the axis, the gaps, the padding and the delimiters.
    if (node.fractionStyle == TexFractionStyle::display) style = {Level::display, style.cramped};
    if (node.fractionStyle == TexFractionStyle::text) style = {Level::text, style.cramped};
    const bool display = style.isDisplay();
    const Style partStyle = fractionPartOf(style);
    TexBox numerator = layoutList(node.children[0].children, partStyle);
    TexBox denominator = layoutList(node.children[1].children, crampedOf(partStyle));
    const double a = axis(style);
    double up, down;
    TexBox box;
    const double width = std::max(numerator.width, denominator.width);
    const double padding = 0.12 * sizeOf(style);
    if (node.rule) {
      const double t = constant(HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS, style);
      up = constant(display ? HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_DISPLAY_STYLE_SHIFT_UP
                            : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP,
                    style);
      down = constant(display ? HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_DISPLAY_STYLE_SHIFT_DOWN
                              : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN,
                      style);
      const double numGap = constant(display ? HB_OT_MATH_CONSTANT_FRACTION_NUM_DISPLAY_STYLE_GAP_MIN
                                             : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN,
                                     style);
      const double denGap = constant(display ? HB_OT_MATH_CONSTANT_FRACTION_DENOM_DISPLAY_STYLE_GAP_MIN
                                             : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN,
                                     style);
      // The numerator's lower edge must clear the top of the bar at a + t / 2 by the gap, and the
      // denominator's upper edge must do the same below a - t / 2. Deep or tall parts push
      // themselves further out.
      up = std::max(up, a + t / 2 + numGap + numerator.descent);
      down = std::max(down, denominator.ascent + denGap - (a - t / 2));
      // The bar is centred on the axis: for an axis of 4 and a thickness of 1 it spans 3.5 to 4.5
      // above the baseline.
      place(box, rule(width + 2 * padding, t), 0, -(a - t / 2));
    } else {
      up = constant(display ? HB_OT_MATH_CONSTANT_STACK_TOP_DISPLAY_STYLE_SHIFT_UP
                            : HB_OT_MATH_CONSTANT_STACK_TOP_SHIFT_UP,
                    style);
      down = constant(display ? HB_OT_MATH_CONSTANT_STACK_BOTTOM_DISPLAY_STYLE_SHIFT_DOWN
                              : HB_OT_MATH_CONSTANT_STACK_BOTTOM_SHIFT_DOWN,
                      style);
      const double minGap =
          constant(display ? HB_OT_MATH_CONSTANT_STACK_DISPLAY_STYLE_GAP_MIN : HB_OT_MATH_CONSTANT_STACK_GAP_MIN, style);
      const double gap = (up - numerator.descent) - (denominator.ascent - down);
      // Missing space is split evenly, so with a gap of 2 where 5 is needed each part moves by
      // 1.5.
      if (gap < minGap) {
        up += (minGap - gap) / 2;
        down += (minGap - gap) / 2;
      }
    }
    // The narrower part is centred over the wider one. At size 16, widths of 10 and 20 with
    // padding 1.92 put the numerator at 6.92 in a box 23.84 wide.
    const double numeratorX = padding + (width - numerator.width) / 2;
    const double denominatorX = padding + (width - denominator.width) / 2;
    place(box, std::move(numerator), numeratorX, -up);
    place(box, std::move(denominator), denominatorX, down);
    box.width = width + 2 * padding;
    if (node.open == 0 && node.close == 0) return box;
    return delimited(std::move(box), node.open, node.close, style);
  }

  // `content` between delimiters grown to cover it around the math axis.
  TexBox delimited(TexBox content, char32_t open, char32_t close, Style style) const {
    const double a = axis(style);
    // The larger reach above or below the axis counts for both sides, since the delimiters are
    // symmetric about it.
    const double half = std::max(content.ascent - a, content.descent + a);
    // Delimiters may fall a little short of the content. At size 16 a full height of 40 asks for
    // max(36.04, 32) = 36.04, and 200 asks for max(180.2, 192) = 192, so the shortfall stops
    // growing at half the size.
    const double height = std::max(2 * half * 0.901, 2 * half - 0.5 * sizeOf(style));
    TexBox box;
    double x = 0;
    const auto side = [&](char32_t c) {
      // An absent delimiter leaves a small blank instead of a glyph.
      if (c == 0) {
        x += 0.12 * sizeOf(style);
        return;
      }
      TexBox delimiter = centredOnAxis(stretched(c, height, style), style);
      const double w = delimiter.width;
      place(box, std::move(delimiter), x, 0);
      x += w;
    };
    // The lambda advances x as it places a delimiter, so opening, content and closing must stay in
    // this order.
    side(open);
    const double contentWidth = content.width;
    place(box, std::move(content), x, 0);
    x += contentWidth;
    side(close);
    box.width = x;
    return box;
  }

  // The first child is the body; an optional second child is the degree, set at the smallest size.
  TexBox radical(const TexNode& node, Style style) {
    TexBox body = layoutList(node.children[0].children, crampedOf(style));
    const bool display = style.isDisplay();
    double gap = constant(display ? HB_OT_MATH_CONSTANT_RADICAL_DISPLAY_STYLE_VERTICAL_GAP
                                  : HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP,
                          style);
    const double t = constant(HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS, style);
    const double extra = constant(HB_OT_MATH_CONSTANT_RADICAL_EXTRA_ASCENDER, style);
    TexBox sign = stretched(U'√', body.height() + gap + t, style);
    const double signHeight = sign.ascent;
    // Font variants come in steps, so the sign may be taller than asked for; half the surplus goes
    // into the gap. With body 10, gap 2, bar 1 and a sign of 17, the gap becomes 4.
    if (signHeight > body.height() + gap + t) gap += (signHeight - body.height() - gap - t) / 2;
    const double top = body.ascent + gap + t;
    TexBox box;
    double x = 0;
    if (node.children.size() > 1) {
      TexBox degree = layoutList(node.children[1].children, {Level::scriptScript, false});
      const double before = constant(HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE, style);
      const double after = constant(HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE, style);
      const double raise = font_.percent(HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT) / 100 * signHeight;
      const double degreeWidth = degree.width;
      // The degree's baseline is measured up from the sign's lower end, by a percentage of the
      // sign's height.
      place(box, std::move(degree), before, -(top - signHeight + raise));
      // The kern after the degree can be negative and pull the sign beneath it, but the sign does
      // not start left of the box.
      x = std::max(0.0, before + degreeWidth + after);
    }
    const double signWidth = sign.width;
    // Brings the sign's top level with the top of the bar, so the two join; surplus height hangs
    // below.
    place(box, std::move(sign), x, -(top - signHeight));
    x += signWidth;
    const double bodyWidth = body.width;
    place(box, rule(bodyWidth, t), x, -(top - t));
    place(box, std::move(body), x, 0);
    box.ascent = std::max(box.ascent, top + extra);
    box.width = x + bodyWidth;
    return box;
  }

  // The mark's attachment point is placed over that of the base. The base is cramped, as it has
  // something above it.
  TexBox accent(const TexNode& node, Style style) {
    Item base = layoutNucleus(node.children[0], crampedOf(style));
    // A group holding one bare symbol is treated like the symbol itself, so braces round a letter
    // do not change where its accent sits. The symbol is laid out again because a group item
    // carries no glyph.
    if (node.children[0].children.size() == 1 && node.children[0].children[0].kind == TexNodeKind::symbol &&
        node.children[0].children[0].superscript.empty() && node.children[0].children[0].subscript.empty()) {
      base.singleGlyph = layoutNucleus(node.children[0].children[0], crampedOf(style)).singleGlyph;
    }
    const unsigned mark = glyphOf(node.symbol);
    const double size = sizeOf(style);
    const double baseAttach =
        base.singleGlyph ? font_.topAccentAttachment(*base.singleGlyph, size) : base.box.width / 2;
    const double markAttach = font_.topAccentAttachment(mark, size);
    // The mark is drawn for a base of the font's accent base height and rises by the excess: an
    // ascent of 10 over a base height of 7 lifts it by 3. A lower base leaves it in place.
    const double rise = std::max(0.0, base.box.ascent - constant(HB_OT_MATH_CONSTANT_ACCENT_BASE_HEIGHT, style));
    TexBox box;
    const double width = base.box.width;
    place(box, std::move(base.box), 0, 0);
    TexBox markBox = glyphBox(mark, size);
    // The mark must not widen the box, as neighbours are spaced by the base alone.
    markBox.width = 0;
    place(box, std::move(markBox), baseAttach - markAttach, -rise);
    box.width = width;
    return box;
  }

  // Only a bar above cramps its content. The extents are set before the base is placed, which
  // works because placing can only enlarge them.
  TexBox bar(const TexNode& node, Style style) {
    const bool over = node.kind == TexNodeKind::overline;
    TexBox base = layoutList(node.children[0].children, over ? crampedOf(style) : style);
    TexBox box;
    const double width = base.width;
    if (over) {
      const double gap = constant(HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP, style);
      const double t = constant(HB_OT_MATH_CONSTANT_OVERBAR_RULE_THICKNESS, style);
      const double top = base.ascent + gap + t;
      place(box, rule(width, t), 0, -(top - t));
      box.ascent = top + constant(HB_OT_MATH_CONSTANT_OVERBAR_EXTRA_ASCENDER, style);
    } else {
      const double gap = constant(HB_OT_MATH_CONSTANT_UNDERBAR_VERTICAL_GAP, style);
      const double t = constant(HB_OT_MATH_CONSTANT_UNDERBAR_RULE_THICKNESS, style);
      const double bottom = base.descent + gap + t;
      // The rule extends upward from where it is placed, so it fills the last t above this depth
      // and leaves the gap free.
      place(box, rule(width, t), 0, bottom);
      box.descent = bottom + constant(HB_OT_MATH_CONSTANT_UNDERBAR_EXTRA_DESCENDER, style);
    }
    place(box, std::move(base), 0, 0);
    return box;
  }

  // Measures all cells first, then places them, since column widths and row heights depend on
  // every cell in them. Rows may differ in length; a short row leaves its last columns blank.
  TexBox table(const TexNode& node, Style style) {
    const bool aligned = node.table == TexTableKind::aligned || node.table == TexTableKind::gathered;
    const Style cellStyle =
        aligned ? Style{Level::display, style.cramped}
                : Style{style.isScript() ? style.level : Level::text, style.cramped};
    const double em = sizeOf(style);
    std::size_t columns = 0;
    for (const auto& row : node.rows) columns = std::max(columns, row.size());
    std::vector<std::vector<TexBox>> cells(node.rows.size());
    // Each row starts with a minimum ascent and descent, 1.2 em together, so rows of low symbols
    // remain evenly spaced.
    std::vector<double> widths(columns, 0), ascents(node.rows.size(), 0.84 * em),
        descents(node.rows.size(), 0.36 * em);
    for (std::size_t r = 0; r < node.rows.size(); ++r) {
      for (std::size_t c = 0; c < node.rows[r].size(); ++c) {
        // The right half of an aligned pair starts after the "&", so a
        // relation there keeps its space on the left.
        const bool leadingOrd = node.table == TexTableKind::aligned && c % 2 == 1;
        TexBox cell = layoutList(node.rows[r][c].children, cellStyle, leadingOrd);
        widths[c] = std::max(widths[c], cell.width);
        ascents[r] = std::max(ascents[r], cell.ascent);
        descents[r] = std::max(descents[r], cell.descent);
        cells[r].push_back(std::move(cell));
      }
    }
    const double rowGap = aligned ? 0.3 * em : node.table == TexTableKind::cases ? 0.2 * em : 0;
    double height = 0;
    for (std::size_t r = 0; r < cells.size(); ++r) height += ascents[r] + descents[r] + (r > 0 ? rowGap : 0);
    // Puts the middle of the table on the math axis. Two aligned rows of minimum height at size 16
    // make 19.2 + 4.8 + 19.2 = 43.2, so the top lies 21.6 above the axis.
    const double top = height / 2 + axis(style);
    const auto columnGap = [&](std::size_t c) {
      // Aligned columns come in pairs: the two halves touch at the alignment point, and the wide
      // gap falls between one pair and the next.
      if (node.table == TexTableKind::aligned) return c % 2 == 1 ? 2.0 * em : 0.0;
      return em;
    };
    TexBox box;
    double y = 0;
    for (std::size_t r = 0; r < cells.size(); ++r) {
      y += (r > 0 ? rowGap : 0) + ascents[r];
      double x = 0;
      for (std::size_t c = 0; c < cells[r].size(); ++c) {
        double offset = (widths[c] - cells[r][c].width) / 2;
        if (node.table == TexTableKind::cases) offset = 0;
        // Even columns are set flush right and odd ones flush left, so both meet at the alignment
        // point. Cases are flush left and other tables centred.
        if (node.table == TexTableKind::aligned) offset = c % 2 == 0 ? widths[c] - cells[r][c].width : 0;
        place(box, std::move(cells[r][c]), x + offset, y - top);
        x += widths[c] + (c + 1 < columns ? columnGap(c) : 0);
      }
      y += descents[r];
    }
    double total = 0;
    // The width is summed over all columns with the same gaps as the placing, so ragged rows do
    // not narrow the table.
    for (std::size_t c = 0; c < columns; ++c) total += widths[c] + (c + 1 < columns ? columnGap(c) : 0);
    box.width = total;
    box.ascent = std::max(box.ascent, top);
    box.descent = std::max(box.descent, height - top);
    if (node.open == 0 && node.close == 0) return box;
    return delimited(std::move(box), node.open, node.close, style);
  }

  const TexMathFont& font_;
  const TexTypesetOptions& options_;
};

// Draws at x with y as the baseline. Child offsets are added on the way down the tree, and the
// colour is the source already set on the context.
void paintBox(cairo_t* cr, const TexMathFont& font, const TexBox& box, double x, double y) {
  switch (box.kind) {
    case TexBox::Kind::glyph:
      font.appendOutline(cr, box.glyph, x, y, box.size);
      cairo_fill(cr);
      return;
    case TexBox::Kind::rule:
      cairo_rectangle(cr, x, y - box.ascent, box.width, box.height());
      cairo_fill(cr);
      return;
    case TexBox::Kind::text:
      // Pango draws from the top left corner of the layout, so the start is lifted from the
      // baseline by the ascent.
      cairo_move_to(cr, x, y - box.ascent);
      pango_cairo_show_layout(cr, box.text.get());
      // Drops the current point left by the text, so that it does not become part of the next
      // outline.
      cairo_new_path(cr);
      return;
    case TexBox::Kind::list:
      for (const TexPlacedBox& child : box.children) paintBox(cr, font, child.box, x + child.x, y + child.y);
      return;
  }
}

}  // namespace

// A parse error is passed on as it came; a missing font or a layout error is reported at position
// 0, as no place in the source is known for it.
TexTypesetResult TexFormula::typeset(std::string_view tex, const TexTypesetOptions& options) {
  TexParseResult parsed = parseTex(tex);
  if (!parsed.formula) return {std::nullopt, parsed.error};
  const TexMathFont* font = TexMathFont::shared();
  if (font == nullptr) return {std::nullopt, TexError{"the math font is not installed", 0}};
  try {
    return {TexFormula(Typesetter(*font, options).layoutFormula(*parsed.formula)), {}};
  } catch (const TexLayoutError& error) {
    return {std::nullopt, TexError{error.message, 0}};
  }
}

void TexFormula::paint(cairo_t* cr, double x, double baseline, Argb color) const {
  const TexMathFont* font = TexMathFont::shared();
  if (font == nullptr) return;
  cairo_save(cr);
  // Saving the cairo state does not cover the path, so a path left by the caller would otherwise
  // be filled together with the first glyph.
  cairo_new_path(cr);
  setSourceArgb(cr, color);
  paintBox(cr, *font, box_, x, baseline);
  cairo_restore(cr);
}

}  // namespace vessa
