// Ombrel's translator page: runs the Bergamot engine (WebAssembly, in a worker) and
// speaks the application's bridge. The application calls
//   window.__ombrelLoadModels(modelsJSON)        {"models": [{pair, model, lex, vocab: [...]}, ...]}
//   window.__ombrelTranslate(requestId, textsJSON)
// and the page posts {type: "ready" | "modelsLoaded" | "result" | "error"} to the
// message handler "translatorBridge".
(function() {
    'use strict';
    const ENGINE = 'node_modules/@browsermt/bergamot-translator/worker/translator-worker.js';

    function post(message) {
        try {
            window.webkit.messageHandlers.translatorBridge.postMessage(message);
        } catch (e) {
            console.error('translator bridge unavailable', e);
        }
    }

    let worker = null;
    let nextId = 1;
    const pending = new Map();
    let loaded = [];  // the pairs of the model set last loaded, in order

    function call(name, ...args) {
        return new Promise((resolve, reject) => {
            const id = nextId++;
            pending.set(id, {resolve, reject});
            worker.postMessage({id, name, args});
        });
    }

    function startWorker() {
        worker = new Worker(ENGINE);
        worker.addEventListener('message', ({data}) => {
            const waiting = pending.get(data.id);
            if (!waiting) return;
            pending.delete(data.id);
            if (data.error) waiting.reject(new Error(data.error.message || String(data.error.name)));
            else waiting.resolve(data.result);
        });
        worker.addEventListener('error', (event) => {
            const error = new Error(event.message || 'the translation engine stopped');
            for (const waiting of pending.values()) waiting.reject(error);
            pending.clear();
            post({type: 'error', message: error.message});
        });
    }

    async function fetchBuffer(pair, name) {
        const response = await fetch('../models/' + encodeURIComponent(pair) + '/' + encodeURIComponent(name));
        if (!response.ok) throw new Error(name + ': ' + response.status);
        return await response.arrayBuffer();
    }

    window.__ombrelLoadModels = function(modelsText) {
        (async () => {
            const modelSets = JSON.parse(modelsText).models || [];
            for (const old of loaded) await call('freeTranslationModel', {from: old, to: ''});
            loaded = [];
            for (const files of modelSets) {
                const vocabs = [];
                for (const name of files.vocab) vocabs.push(await fetchBuffer(files.pair, name));
                const buffers = {
                    model: await fetchBuffer(files.pair, files.model),
                    shortlist: files.lex ? await fetchBuffer(files.pair, files.lex) : null,
                    vocabs: vocabs,
                };
                await call('loadTranslationModel', {from: files.pair, to: ''}, buffers);
                loaded.push(files.pair);
            }
            post({type: 'modelsLoaded'});
        })().catch((error) => post({type: 'error', message: String(error && error.message || error)}));
    };

    window.__ombrelTranslate = function(requestId, textsText) {
        (async () => {
            const texts = JSON.parse(textsText);
            const models = loaded.map((pair) => ({from: pair, to: ''}));
            if (!models.length) throw new Error('no models loaded');
            const responses = await call('translate', {models, texts: texts.map((text) => ({text, html: false}))});
            post({type: 'result', requestId, texts: responses.map((r) => r.target.text)});
        })().catch((error) => post({type: 'error', requestId, message: String(error && error.message || error)}));
    };

    try {
        startWorker();
        call('initialize', {cacheSize: 0, useNativeIntGemm: false})
            .then(() => post({type: 'ready'}))
            .catch((error) => post({type: 'error', message: String(error && error.message || error)}));
    } catch (error) {
        post({type: 'error', message: String(error && error.message || error)});
    }
})();
