#!/usr/bin/env node
// JavaScript's RegExp doing what zimbrel-select --regex does: decode the bytes, find every
// match from left to right, and print one compact JSON object per match (content, url,
// timestamp). The content is the whole match, the one group, or the list of groups.
'use strict';
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');

function main() {
  const [file, pattern] = process.argv.slice(2);
  const url = pathToFileURL(path.resolve(file)).href;
  const text = fs.readFileSync(file, 'utf8');
  const re = new RegExp(pattern, 'gu');
  const chunks = [];
  for (const match of text.matchAll(re)) {
    const groups = match.length - 1;
    let content;
    if (groups === 0) content = match[0];
    else if (groups === 1) content = match[1] ?? '';
    else content = match.slice(1).map((g) => g ?? '');
    chunks.push(JSON.stringify({ content, url, timestamp: new Date().toISOString() }));
    if (chunks.length === 4096) {
      fs.writeSync(1, chunks.join('\n') + '\n');
      chunks.length = 0;
    }
  }
  if (chunks.length) fs.writeSync(1, chunks.join('\n') + '\n');
}

main();
