#!/usr/bin/env node
// A local media application on Node's ws package. It takes the arguments of
// the launcher's default template (--ws-port=N is required, the rest is
// ignored), connects to ws://127.0.0.1:N, sends one "send" message whose data
// is "hello from node", and answers every "recv" message with a "send" whose
// data is "node answers: " followed by the received data. Every received text
// is written to standard output, one line each. It reconnects after
// --ws-reconn-interval-ms when the connection ends, and ends on SIGTERM.
'use strict';

const WebSocket = require('ws');

function option(name, fallback) {
    const prefix = `--${name}=`;
    const arg = process.argv.slice(2).find((a) => a.startsWith(prefix));
    return arg === undefined ? fallback : arg.slice(prefix.length);
}

const port = Number(option('ws-port', ''));
const reconnMs = Math.max(1, Number(option('ws-reconn-interval-ms', '5000')) || 5000);
if (!Number.isInteger(port) || port < 1 || port > 65535) {
    console.error('media-app-node: no --ws-port');
    process.exit(1);
}

let nextId = 0;
function message(type, members) {
    return JSON.stringify(Object.assign({ ver: '1.1', type: type, id: nextId++ }, members));
}

function connect() {
    const ws = new WebSocket(`ws://127.0.0.1:${port}`);
    ws.on('open', () => ws.send(message('send', { data: 'hello from node' })));
    ws.on('message', (data, isBinary) => {
        const text = data.toString();
        console.log(JSON.stringify({ received: text }));
        if (isBinary) return;
        let msg;
        try {
            msg = JSON.parse(text);
        } catch (e) {
            return;
        }
        if (msg.type === 'recv') ws.send(message('send', { data: 'node answers: ' + msg.data }));
    });
    ws.on('close', () => setTimeout(connect, reconnMs));
    ws.on('error', () => {});
}

process.on('SIGTERM', () => process.exit(0));
connect();
