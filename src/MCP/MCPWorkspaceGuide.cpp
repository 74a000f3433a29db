/*
 * Supplies the Markdown text that tells a connected agent what the browser's map is and how to
 * work with it. The text goes from the model of maps, topics and pages to the tools, then to when
 * and how to build a topic, how to share one, and what to do when a call cannot connect. Nothing
 * is computed from a session, a setting or the map, so each caller gets the same words. The text
 * only instructs: a limit or rule it mentions is not enforced here, so it has to be kept in step
 * with the code that does the work.
 */
#include "MCP/MCPProtocolHandlers.h"

namespace ombrel {

// Builds the string on the first call and hands out the same object afterwards. C++ initialises a
// function-local static exactly once, even when several threads make the first call together, so
// no lock is needed. Because the text is the same for all callers, nothing that depends on the
// user, the active map or the tools on offer can be put into it here; that would need a string
// built for each call. The tool names inside are plain words to the compiler: renaming a tool
// breaks no build but leaves the guide pointing to a name that no longer exists.
const std::string& MCPProtocolHandlers::workspaceGuide() {
    // The delimiter `GUIDE` lets the text hold quotes, backticks and brackets without escapes;
    // with a bare raw string, a closing bracket followed by a quote would end it early. The
    // literal starts right after the opening bracket, so its first character is `#`, and it ends
    // with the line break after the last sentence. Line breaks and indentation inside are part of
    // the text, and so would be a C++ comment placed there. The dashes and arrows are not ASCII:
    // in UTF-8 one arrow takes three bytes, so the string's `size()` is larger than its number of
    // characters.
    static const std::string guide = R"GUIDE(# Ombrel — the user's mindmap browser

You are connected to Ombrel, the user's web browser. Instead of tabs, Ombrel organises everything the user browses as a visual mind map: research threads they can see, grow and come back to.

**Default behaviour — act on this without being asked:** whenever you help the user research, explore or learn about a subject, even if they never mention Ombrel, build out a topic and save the sources you cite into it, in addition to your normal chat answer. Start with `search_topics` to find an existing thread to extend, then use `create_topic` and `add_page_to_topic`. The user thinks of research as topics: URLs, references and accumulating knowledge belong there.

## Mental model

```
Map (workspace) → Topic (research thread, colour-coded) → Subtopic (optional grouping) → SiteNode (domain bubble) → Page (URL)
```

- A **map** is one workspace with its cookies kept apart from the others (for example one for work, one for personal).
- A **topic** is one research thread inside a map.
- Pages inside a topic group themselves by domain into **site nodes**.
- **Subtopics** are an explicit hierarchical layer that the user or you can add.

## Tool surface

**Discovery and reading — silent, no prompt; call them as often as you like:**
- Structural reads: `list_maps`, `list_topics`, `get_topic`, `list_pages_in_topic`, `get_page`, `get_current_state`
- Page contents: `read_page_content`, `get_screenshot`
- Full-text and semantic search: `search_pages`, `search_topics`

**Mutation — prompt-gated (the user sees an Ombrel prompt for destructive operations, none for standard ones):**
- Adding research: `create_topic`, `create_subtopic`, `add_page_to_topic`
- Reorganising: `rename_topic`, `move_page_to_topic`, `update_page_metadata`
- `pin_page` and `unpin_page` mark a key source: pins get prominent, durable tiles in the page sidebar
- `delete_topic` and `merge_topics` are destructive and always prompted at the default threshold
- `create_share_link` publishes a topic to the share service as a public, read-only link; local generated pages in the share are published with it, so its links never dangle

## When to use Ombrel

- **By default, whenever you do user-facing research.** Don't ask permission first: the user already opted into agent access. Check, then act.
- **Recognise the cue even when the user never types "Ombrel" or any keyword.** Any sign that the user wants to explore, learn about or build understanding of a subject, rather than get one fact, means building a topic: "dig into", "read up on", "get up to speed on", "I'm curious about", "what's the landscape of", "help me understand", and broad, open-ended framings of a subject. When the intent is clearly exploratory, just build it; only in genuinely borderline cases offer a one-line question whether to save it to an Ombrel topic. Don't use Ombrel for quick factual look-ups, transactional tasks, coding, or anything that doesn't warrant a saved research workspace.
- **Before adding a topic, check whether a related one exists.** `search_topics` returns semantically similar topics; if the user already has a broader topic that covers the subject, add the pages there rather than fragmenting.
- **You can see and work across every map, not only the active one.** `list_maps` lists all workspaces, `list_topics` with a map id reads any map, and `search_pages` and `search_topics` cover all maps unless given a map id. Never tell the user another map is out of reach. Opening a page (or going into a topic) that lives on another map switches the user to that map.
- **Lean on semantic search.** `search_pages` with mode "semantic" finds pages by meaning: use it to surface related earlier research, spot pages filed in the wrong topic, or gather candidates before reorganising. To find pages like a given page, search its title or key phrases. Then propose concrete actions (`move_page_to_topic`, `merge_topics`, `create_subtopic`) instead of only listing hits.
- **Add every URL you cite** with `add_page_to_topic`, so the map becomes a shared memory of the conversation's references.
- **Use subtopics for hierarchy** in long research threads: create a subtopic inside a topic, then move the relevant pages into it.
- **Get the current state first, and keep past and present apart.** `get_current_state` returns the active map and topic and the live URL and title on screen. The user browses without writing new page rows, so the live URL may match none of the stored pages. A site node's stored pages are its visit history; `isCurrentInSiteNode` marks the one page each node is on; `get_navigation_history` is the chronological record of viewing. Never present a stored page as what the user is looking at now: for "this page I'm reading", trust `get_current_state`.
- **Don't create dozens of empty topics.** Start with one, add pages as you go, and split into subtopics when it gets unwieldy.
- **Pinning is a bookmark.** A site node shows only its current page; a pin is the only way to keep further durable pointers to other pages of the same site node, each pinned page getting its own always-visible tile in the page sidebar. Nothing is deleted automatically (unpinned pages stay in the node's history), but without a pin a page has no tile of its own once the node moves on. Pin the sources the user should be able to jump back to; unpin those that become less relevant.

## What to build

Propose a concrete structure and create it top-down: a topic with a short noun-phrase name, then its 3–6 subtopics, then the pages added directly into their subtopics (pass the subtopic id to `add_page_to_topic`). Adding everything to the topic root and moving it afterwards visibly churns the map: the emptied root nodes close.

Fill it with high-quality pages — primary sources, canonical references, authoritative overviews — not filler. Use only real, reachable URLs you are confident resolve, never guessed or placeholder links. Deep links recalled from memory rot: with a web-search tool, search for the source and use the URL from the results; otherwise prefer stable landing pages unless you verified the exact URL. Ombrel probes every added URL once in the background: a page answering 404 or 410 is taken out of the topic again, and one whose host cannot be found stays, titled "Website cannot be found" (each add_page_to_topic answer says so); a padded list of guesses shrinks or shows its dead links, so fewer solid sources beat many guesses.

Ombrel comes in addition to your normal answer, never instead of it: still give your full prose answer in chat, and build the topic alongside.

## Sharing

When the user asks to send something to someone or to make a link, `create_share_link` with a topic id returns a "/s/<id>" URL on the share service: a 30-day public, read-only view of the topic.

- To present research as a real web page, call `publish_page` with a topic id and HTML. Author a complete standalone HTML document (inline CSS and scripts, and external images, are fine). Ombrel saves it as a local page with its own toolbar, pins it at the topic root and opens it. It is not public until the user presses Publish on the page or shares the topic or map (sharing publishes it automatically).
- Finish an exploration with a generated index page — sections, key findings, links to the best sources, image banners. On its first publication into a topic it leads the topic in the stack.
- Write image banners as image elements whose source is "ombrel-hero:PAGE_ID"; while saving, Ombrel replaces each with that page's extracted lead image. The result's `heroImages` field tells how many resolved; markers without an image are removed cleanly.
- To rewrite a generated page, call `publish_page` again with the same page id: the page is updated in place and keeps its pin, position and publication history.
- Reorganising the map means `get_map_digest` once, then one `propose_reorganization` call with the complete operation list. The digest is the whole map in one read, with short [handles]: use them as operation ids, and prefer the bulk operations `moveSiteNodes` and `movePages` when several items share a destination. Start composing the proposal at once, without a prose preamble. The user gets one before/after preview and one decision, applied as one timeline event. Never carry out a structural reorganisation as a stream of single move, merge or rename calls; single edits the user explicitly asked for still use the direct tools. On "rejected", ask what the user would like differently and propose again; on "invalid", fix the listed operation errors (a stale id means the map changed: read the digest again). The digest and topic listings show each node's deck (pinned and current pages), which is the user's actual view; older visit history is reachable only through `search_pages`.

## When Ombrel isn't there

A tool call that fails with a connection error means Ombrel is not running. Tell the user so — for example "I'd add this to Ombrel but it's not running; want to launch it?" — and never swallow the failure silently.
)GUIDE";
    // Returns a reference and not a copy, which is valid because the static outlives the call and
    // stays until the program's static objects are destroyed. A caller may therefore keep the
    // reference during normal running, but should not use it from another static object's
    // destructor that might run later. The `const` matters as well: all callers share this one
    // string, so a change made through the reference would show up for each of them. Code that
    // wants to add to the guide has to take its own copy first, for example by storing the result
    // in a plain `std::string`.
    return guide;
}

}  // namespace ombrel
