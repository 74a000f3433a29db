/*
 * Builds the three prompts of the import and sends them to the AI backend. Each prompt is fixed
 * instructions, then data taken from the import, then a fixed description of the JSON wanted back.
 * The prompt builders are separate from the coroutines that send, so a prompt can be made without
 * a backend. The coroutines all go through ask, which turns a missing backend and a failed request
 * into the same empty result. Replies are returned as plain text: nothing here parses them or
 * checks them against the JSON that was asked for.
 */
#include "Services/Import/AssistService.h"

#include "Platform/UnicodeText.h"
#include "Services/AI/AIText.h"

namespace ombrel {

namespace {

// The review's instructions before the map (68 lines) and after it.
constexpr const char* kReviewHead =
    "You are the editor of an imported bookmark map. Below is the ENTIRE map: every\n"
    "top-level topic and every subtopic (with page counts) and every page under them.\n"
    "Reorganize it into something a person would call well-organized, working in two\n"
    "deliberate steps.\n"
    "\n"
    "STEP 1 — FIT EVERY PAGE TO A TOPIC.\n"
    "Go through the map and make sure EVERY page sits under a topic (or subtopic) that\n"
    "genuinely matches its subject. For each page: if its subject already has a fitting\n"
    "topic, keep or move it there; if not, CREATE a specific topic for it (createSubtopic,\n"
    "or splitTopic to peel it out of where it wrongly sits). Move any misplaced page to\n"
    "where it belongs (moveSiteNode). Prefer reusing a topic that already exists, but do\n"
    "NOT force a page under a topic it doesn't belong to — it is fine for this step to\n"
    "leave many small, specific topics. A page that genuinely fits nowhere goes in\n"
    "\"Miscellaneous\" (see below), never forced into an unrelated topic.\n"
    "\n"
    "Then SWEEP \"Miscellaneous\": it is a temporary holding pen, NOT a destination. For\n"
    "EVERY group sitting in Miscellaneous, if it plausibly fits one of your topics, MOVE\n"
    "it there (moveSubtopic for a whole group, moveSiteNode for a single site). Be\n"
    "decisive — e.g. \"Web3 Events\"/\"NFT\" → your blockchain/crypto topic; \"Television\",\n"
    "\"Music\", or \"Documentary\" → your arts/culture topic; \"Cognitive Biases\" → philosophy.\n"
    "Filing something OUT of Miscellaneous NEVER reduces your topic count, so do it freely;\n"
    "leave behind only true orphans (generic tools/accounts: email, spreadsheets, currency\n"
    "converters, tax/government logins).\n"
    "\n"
    "STEP 2 — MAKE THE TOP-LEVEL TOPICS PEERS AT ONE ABSTRACTION LEVEL (aim 5–8).\n"
    "Every top-level topic must sit at the SAME breadth — a broad subject / life-domain,\n"
    "like \"Arts & Culture\", \"Health & Wellness\", \"Philosophy\", \"Crypto & Web3\", \"Work &\n"
    "Productivity\". Judge your list against that bar and fix two things:\n"
    "\n"
    "(a) DEPTH, NOT WIDTH, for a big subject. If one subject has so much content that it\n"
    "    spilled into SEVERAL sibling top-level topics, that is the #1 thing to fix: nest\n"
    "    them (nestTopic) as SUBTOPICS under ONE top-level topic. e.g. \"Blockchain\n"
    "    Infrastructure\", \"Wallets\", \"DeFi\", and \"Governance & Protocols\" are NOT peers of\n"
    "    \"Arts & Culture\" — they are subtopics of a single \"Crypto & Web3\". A subject that\n"
    "    fills 3–4 topics while every other subject fills one is the tell. Consolidating the\n"
    "    facets of ONE subject like this is REQUIRED — it is NOT the forbidden over-merge.\n"
    "\n"
    "(b) DON'T fold DISTINCT subjects together. Never merge unrelated domains (crypto + arts\n"
    "    + philosophy → \"Knowledge\") into a vague catch-all — THAT is over-merging, a failure.\n"
    "\n"
    "Aim for 5–8 peer topics. If you already have ~5–8 consistent-breadth peers, leave them.\n"
    "\n"
    "Throughout, ensure:\n"
    "- Keep DISTINCT subjects distinct: end with 5–8 specific top-level topics, and never\n"
    "  fold unrelated domains into one broad \"Knowledge\"/\"General\"/\"Culture\" mega-topic.\n"
    "  (Consolidating the facets of ONE subject into a single topic-with-subtopics — per\n"
    "  Step 2 — is the opposite of this, and is encouraged.)\n"
    "- A top-level topic with only 1–2 pages and no subtopics almost never earns its place:\n"
    "  fold it into the topic its content belongs to (e.g. a lone crypto-conference page →\n"
    "  your crypto topic) via nestTopic/moveSubtopic, or into \"Miscellaneous\" if nothing\n"
    "  fits. (The floor still stops you merging distinct, well-populated topics.)\n"
    "- A SUBTOPIC exists to group MULTIPLE sites: don't create one for a single site — put a\n"
    "  lone site directly under its topic instead.\n"
    "- Every top-level topic has a DISTINCT, specific name — no two topics share a name\n"
    "  (e.g. two \"Productivity & Tools\" is unacceptable), no generic/placeholder/misleading\n"
    "  labels, and a name describes the BULK of what's under it. Name subtopics the same way.\n"
    "- No letter-range buckets (\"A-T\", \"A–G\", \"W\") — group by subject instead.\n"
    "- Don't leave a single subtopic that just mirrors its parent, and don't over-subdivide\n"
    "  a tiny topic.\n"
    "\n"
    "There is a \"Miscellaneous\" topic available as a holding place for pages that genuinely\n"
    "don't fit any coherent topic — a true one-off. Move such a page there (moveSiteNode)\n"
    "rather than forcing it somewhere wrong or inventing a junk one-item topic. It is a\n"
    "LAST RESORT, not a dumping ground: if something fits a real topic, put it there.\n"
    "\"Miscellaneous\" is NOT one of your 5–8 real topics — don't rename it, don't count it,\n"
    "and it's fine to leave it empty (it will be removed automatically).\n"
    "\n"
    "THE MAP:\n";
// The operation names here are also used in the step instructions of kReviewHead (nestTopic,
// moveSiteNode, moveSubtopic, createSubtopic, splitTopic), so a rename has to be made in both.
// Moves refer to topics by name and sites by domain, not by id, which is why two topics sharing a
// name could not be told apart in a reply. The empty moves list gives the model a valid way to
// leave the map as it is.
constexpr const char* kReviewTail =
    "\n\n"
    "Return ONLY strict JSON, no prose. Available moves:\n"
    "{\"moves\":[\n"
    "  {\"op\":\"renameTopic\",\"topic\":\"<current>\",\"name\":\"<new>\"},\n"
    "  {\"op\":\"renameSubtopic\",\"topic\":\"<parent topic>\",\"subtopic\":\"<current>\",\"name\":\"<new>\"},\n"
    "  {\"op\":\"mergeTopics\",\"from\":\"<current>\",\"into\":\"<current>\"},\n"
    "  {\"op\":\"splitTopic\",\"topic\":\"<source>\",\"newName\":\"<new topic>\",\"subtopics\":[\"<subtopic>\"],\"siteNodeDomains\":[\"<domain>\"]},\n"
    "  {\"op\":\"nestTopic\",\"topic\":\"<child top-level>\",\"underTopic\":\"<parent top-level>\",\"name\":\"<optional subtopic name>\"},\n"
    "  {\"op\":\"createSubtopic\",\"topic\":\"<topic>\",\"name\":\"<new subtopic>\",\"siteNodeDomains\":[\"<domain>\"]},\n"
    "  {\"op\":\"moveSubtopic\",\"subtopic\":\"<name>\",\"fromTopic\":\"<name>\",\"intoTopic\":\"<name>\"},\n"
    "  {\"op\":\"moveSiteNode\",\"domain\":\"<domain>\",\"fromTopic\":\"<name>\",\"toTopic\":\"<name>\",\"toSubtopic\":\"<optional subtopic>\"}\n"
    "]}\n"
    "Return {\"moves\":[]} ONLY if the map is genuinely already excellent.";

// Ends right at its heading, so the topic list must be appended directly after it. The "[folder:
// …]" mark described here is not added by the prompt builder; it has to be in the page's text
// already. Reuse of topics across batches depends on the list, since each request stands alone and
// the model knows only the names it is shown.
constexpr const char* kLabelHead =
    "You are sorting imported bookmarks by subject. Below is a batch of pages (each with\n"
    "an index, title, and short summary) and the list of TOPICS already in use so far.\n"
    "\n"
    "Assign EACH page the single best topic:\n"
    "- REUSE an existing topic (copy its exact name from the list) whenever the page is\n"
    "  about that subject.\n"
    "- Only when no existing topic fits, coin a NEW specific topic — a concrete 2–4 word\n"
    "  subject like \"Impressionist Painters\", \"Account Abstraction\", \"Mental Health\" —\n"
    "  never vague (\"Misc\", \"Articles\", \"Stuff\", \"Web\").\n"
    "- Some pages carry their original bookmark folder as \"[folder: …]\". Treat it as a\n"
    "  HINT about the subject (a meaningful folder like \"Work / Design\" is a useful\n"
    "  signal), never as the answer: label by CONTENT, and ignore junk-drawer folder\n"
    "  names (\"Other\", \"Old Tab Sets\", \"Nice Sites\", \"Imported\") entirely — a folder\n"
    "  name must NEVER become a topic label.\n"
    "\n"
    "TOPICS SO FAR:\n";
// Keying the answers by index means a reply that reorders or skips pages does not shift the other
// labels. The 0 and 1 are only a sample: a later batch carries the indexes of its own pages, which
// need not start at 0.
constexpr const char* kLabelTail =
    "\n\nReturn ONLY strict JSON, exactly one entry per page, keyed by the page's index:\n"
    "{\"labels\":[{\"i\":0,\"label\":\"...\"},{\"i\":1,\"label\":\"...\"}]}";

// Works on topic names and page counts only; the pages themselves are not sent. The counts come
// from the prompt builder, which writes them in brackets after each name.
constexpr const char* kGroupHead =
    "Below are the fine-grained topics an import produced, each with its page count.\n"
    "Group them into 5–8 BROAD top-level topics; each fine topic becomes a subtopic of\n"
    "the top-level it best fits.\n"
    "\n"
    "Rules:\n"
    "- 5–8 top-level topics, each a DISTINCT, specific name (no duplicates, no vague labels).\n"
    "- EVERY listed topic must appear under exactly one top-level — do not drop any.\n"
    "- Bunch related fine topics together (e.g. \"Bitcoin\", \"Ethereum & DeFi\", \"Wallets\"\n"
    "  → a \"Crypto & Web3\" top-level).\n"
    "- If a few fine topics genuinely fit no theme, put them under a \"Miscellaneous\" top-level.\n"
    "\n"
    "TOPICS:\n";
// The reply repeats fine topics by name, and the model has seen them only as pageName rendered
// them. Matching a reply to the original labels has to allow for that form.
constexpr const char* kGroupTail =
    "\n\nReturn ONLY strict JSON:\n"
    "{\"topics\":[{\"name\":\"<top-level>\",\"subtopics\":[\"<fine topic>\",\"<fine topic>\"]}]}";

/// A name made from pages (a label, a folder) as one bounded line without markers.
std::string pageName(const std::string& name) { return AIText::untrustedTitle(unicode::singleLine(name)); }

// Sends one prompt and waits for the whole reply. The backend pointer is taken by value, so the
// coroutine keeps the backend alive while it is suspended, even if the caller lets go of its own
// copy.
platform::Task<std::optional<std::string>> ask(std::shared_ptr<AIBackend> backend, std::string prompt, int maxTokens,
                                              platform::CancellationToken cancel) {
    if (!backend) co_return std::nullopt;
    // The call itself is inside the try as well as the wait, so an error thrown before the request
    // is under way also becomes none. Should cancellation surface as an exception, it ends here
    // too, and a caller that must tell it from a failure has to look at its own token.
    try {
        auto sending = backend->sendCancellablePrompt(std::move(prompt), maxTokens, cancel);
        std::string reply = co_await sending;
        co_return reply;
    } catch (...) {
        co_return std::nullopt;  // the import goes on without this answer
    }
}

}  // namespace

// Lays out the instructions, the topics so far, the pages and the reply format, in that order.
// Topics and pages are wrapped separately so that the "PAGES:" heading between them stays outside
// both wrapped blocks and reads as part of the instructions.
std::string AssistService::labelPagesPrompt(const std::vector<PageLine>& pages,
                                            const std::vector<std::string>& existingLabels) {
    std::string labels;
    if (existingLabels.empty()) {
        // The placeholder is our own text, so it goes in unwrapped; it also keeps the heading
        // above it from standing over nothing.
        labels = "(none yet)";
    } else {
        std::vector<std::string> lines;
        lines.reserve(existingLabels.size());
        // Labels were derived from page content, so they are cleaned like any page name. Keeping
        // each on one line matters in a list: a line break inside a label would otherwise look
        // like the start of another entry.
        for (const auto& label : existingLabels) lines.push_back("- " + pageName(label));
        labels = AIText::untrusted(AIText::joined(lines, "\n"));
    }
    std::vector<std::string> pageLines;
    pageLines.reserve(pages.size());
    // Uses the page's own index and not the loop position, because the reply is keyed by it: index
    // 40 with the text "Monet" becomes "40. Monet". The text does not pass through pageName, so
    // keeping it short and on one line is up to whoever fills the PageLine.
    for (const auto& page : pages) pageLines.push_back(std::to_string(page.index) + ". " + page.text);
    return std::string(kLabelHead) + labels + "\n\nPAGES:\n" + AIText::untrusted(AIText::joined(pageLines, "\n")) +
           kLabelTail;
}

// Writes one line per topic with its count, so a label "Wallets" on 12 pages becomes "- Wallets
// (12)". The order of the topics is kept as given.
std::string AssistService::agglomerateTopicsPrompt(const std::vector<FineTopic>& topics) {
    std::vector<std::string> lines;
    lines.reserve(topics.size());
    for (const auto& topic : topics) lines.push_back("- " + pageName(topic.label) + " (" + std::to_string(topic.count) + ")");
    // With no topics the block is left out altogether, so the prompt does not carry a wrapper
    // around nothing.
    const std::string block = lines.empty() ? std::string() : AIText::untrusted(AIText::joined(lines, "\n"));
    return std::string(kGroupHead) + block + kGroupTail;
}

// The digest goes in as one wrapped block between the two fixed parts. It is not shortened here,
// so fitting the model's input size is a matter for whoever builds it.
std::string AssistService::holisticReorganizePrompt(const std::string& fullDigest) {
    return std::string(kReviewHead) + AIText::untrusted(fullDigest) + kReviewTail;
}

// Labels one batch. Topics the model coins appear only in the returned text, so the caller has to
// add them to existingLabels before the next batch if that batch is to reuse them. The same
// kLabelTokens limit applies whatever the batch size, so larger batches leave less room for each
// entry.
platform::Task<std::optional<std::string>> AssistService::labelPages(std::vector<PageLine> pages,
                                                                     std::vector<std::string> existingLabels,
                                                                     std::shared_ptr<AIBackend> backend,
                                                                     platform::CancellationToken cancel) {
    // The prompt is built before ask is entered and therefore outside its try: an exception from
    // the building reaches the caller, while one from the request becomes none.
    auto asking = ask(std::move(backend), labelPagesPrompt(pages, existingLabels), kLabelTokens, std::move(cancel));
    co_return co_await asking;
}

// Takes the fine topics with their counts, so labelling has to be finished and tallied first. An
// empty list is not treated specially: the request still goes out with nothing under its heading.
platform::Task<std::optional<std::string>> AssistService::agglomerateTopics(std::vector<FineTopic> topics,
                                                                            std::shared_ptr<AIBackend> backend,
                                                                            platform::CancellationToken cancel) {
    auto asking = ask(std::move(backend), agglomerateTopicsPrompt(topics), kGroupTokens, std::move(cancel));
    co_return co_await asking;
}

// Returns the proposed moves as text and applies none of them. Because the model answers with
// changes and not with a rewritten map, the length of the reply follows the number of moves, not
// the number of pages.
platform::Task<std::optional<std::string>> AssistService::holisticReorganize(std::string fullDigest,
                                                                             std::shared_ptr<AIBackend> backend,
                                                                             platform::CancellationToken cancel) {
    auto asking = ask(std::move(backend), holisticReorganizePrompt(fullDigest), kReviewTokens, std::move(cancel));
    co_return co_await asking;
}

}  // namespace ombrel
