#include "Views/Chat/ChatMarkdownAttributes.h"

#include "App/Chat/ChatMarkdownLayout.h"
#include "Platform/UnicodeText.h"

#include <glibmm/markup.h>
#include <pangomm/attributes.h>

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

using Style = inline_markdown::Span::Style;

/// Bytes at the end of a text that surely hold its last 16 characters.
constexpr std::size_t kFadeTailBytes = 2048;

/// Adds the attribute over [start, end); `under` puts it beneath those already there,
/// so a span's own style wins over the block's.
void insert(Pango::AttrList& list, Pango::Attribute attribute, std::size_t start, std::size_t end,
            bool under = false) {
    if (end <= start) return;
    attribute.set_start_index(static_cast<unsigned>(start));
    attribute.set_end_index(static_cast<unsigned>(end));
    if (under)
        list.insert_before(attribute);
    else
        list.insert(attribute);
}

Pango::Attribute foreground(double red, double green, double blue) {
    return Pango::Attribute::create_attr_foreground(pangoColourComponent(red), pangoColourComponent(green),
                                                    pangoColourComponent(blue));
}

}  // namespace

guint16 pangoColourComponent(double component) {
    return static_cast<guint16>(std::lround(std::clamp(component, 0.0, 1.0) * 65535.0));
}

ChatMarkdownStyledText styledChatMarkdown(std::string_view markdown, const ChatMarkdownTextStyle& style) {
    auto rendered = inline_markdown::render(markdown);
    ChatMarkdownStyledText out;
    out.text = std::move(rendered.text);
    const std::size_t textEnd = out.text.size();

    // The newest characters fade: the label's own colour at a falling opacity.
    if (style.faded && textEnd > 0) {
        // The last characters only: a generous tail is enough to find their bounds.
        const std::size_t tailStart = textEnd > kFadeTailBytes ? textEnd - kFadeTailBytes : 0;
        std::size_t from = tailStart;
        while (from < textEnd && (static_cast<unsigned char>(out.text[from]) & 0xC0) == 0x80) ++from;
        std::vector<std::pair<std::size_t, std::size_t>> bounds;
        std::size_t at = from;
        for (const auto& character : unicode::characters(std::string_view(out.text).substr(from))) {
            bounds.emplace_back(at, at + character.size());
            at += character.size();
        }
        // Past the tail there are more characters than fade.
        const std::size_t count = from == 0 ? bounds.size() : bounds.size() + chat_markdown_layout::kFadedCharacters;
        const auto opacities = chat_markdown_layout::fadeOpacities(count);
        const std::size_t faded = std::min(opacities.size(), bounds.size());
        for (std::size_t k = 0; k < faded; ++k) {
            const auto& bound = bounds[bounds.size() - faded + k];
            insert(out.attributes,
                   Pango::Attribute::create_attr_foreground_alpha(pangoColourComponent(opacities[k])), bound.first,
                   bound.second);
        }
    }

    for (auto& span : rendered.spans) {
        switch (span.style) {
            case Style::emphasis:
                insert(out.attributes, Pango::Attribute::create_attr_style(Pango::Style::ITALIC), span.start, span.end);
                break;
            case Style::strong:
                insert(out.attributes, Pango::Attribute::create_attr_weight(Pango::Weight::BOLD), span.start,
                       span.end);
                break;
            case Style::code:
                insert(out.attributes, Pango::Attribute::create_attr_family("monospace"), span.start, span.end);
                break;
            case Style::strikethrough:
                insert(out.attributes, Pango::Attribute::create_attr_strikethrough(true), span.start, span.end);
                break;
            case Style::link:
                // A link the chat would never open is drawn as its text.
                if (chat_markdown_layout::openableLink(span.destination)) out.links.push_back(std::move(span));
                break;
        }
    }

    // The label draws and opens the links (in the theme's link colour).
    std::size_t at = 0;
    for (const auto& link : out.links) {
        if (link.start < at || link.end > textEnd) continue;
        out.markup += Glib::Markup::escape_text(out.text.substr(at, link.start - at));
        out.markup += "<a href=\"" + Glib::Markup::escape_text(link.destination) + "\">";
        out.markup += Glib::Markup::escape_text(out.text.substr(link.start, link.end - link.start));
        out.markup += "</a>";
        at = link.end;
    }
    out.markup += Glib::Markup::escape_text(out.text.substr(at));

    if (style.caret) {
        out.text += chat_markdown_layout::kCaret;
        const auto brand = chat_markdown_layout::caretColour();
        insert(out.attributes, foreground(brand.red, brand.green, brand.blue), textEnd, out.text.size());
        out.markup += chat_markdown_layout::kCaret;
    }
    insert(out.attributes, Pango::Attribute::create_attr_size_absolute(static_cast<int>(style.size * PANGO_SCALE)), 0,
           out.text.size(), true);
    if (style.semibold)
        insert(out.attributes, Pango::Attribute::create_attr_weight(Pango::Weight::SEMIBOLD), 0, textEnd, true);
    return out;
}

}  // namespace ombrel
