#pragma once

// The room's server-side scripts. Each runs atomically, and each may run twice for one
// call (an answer lost with its connection, the call sent again): a second run changes
// nothing, because every step is guarded by what the first one left (the seen-sets,
// the page's place among the pending entries).

namespace zimbrel::crawl::scripts {

// Adds the links whose fingerprint is new to the frontier. Shared by the scripts below:
// KEYS from `first_key` are the links' seen-sets; ARGV from `first_arg` holds, for each,
// the fingerprint, the URL and the depth. Counts what it added under "seen".
#define ZIMBREL_ADD_LINKS                                                              \
    "local function add_links(frontier, counts, first_key, first_arg)\n"               \
    "  local added = 0\n"                                                              \
    "  for i = first_key, #KEYS do\n"                                                  \
    "    local a = first_arg + (i - first_key) * 3\n"                                  \
    "    if redis.call('SADD', KEYS[i], ARGV[a]) == 1 then\n"                          \
    "      redis.call('XADD', frontier, '*', 'url', ARGV[a + 1], 'depth', ARGV[a + 2])\n" \
    "      added = added + 1\n"                                                        \
    "    end\n"                                                                        \
    "  end\n"                                                                          \
    "  if added > 0 then redis.call('HINCRBY', counts, 'seen', added) end\n"           \
    "  return added\n"                                                                 \
    "end\n"

// Lets a page go: acknowledged and removed, its last error forgotten, counted.
#define ZIMBREL_RELEASE_PAGE                                                     \
    "local function release_page(frontier, counts, errors, group, id, outcome)\n" \
    "  redis.call('XACK', frontier, group, id)\n"                                \
    "  redis.call('XDEL', frontier, id)\n"                                       \
    "  redis.call('HDEL', errors, id)\n"                                         \
    "  redis.call('HINCRBY', counts, 'acked', 1)\n"                              \
    "  redis.call('HINCRBY', counts, outcome, 1)\n"                              \
    "end\n"

#define ZIMBREL_IS_PENDING                                                     \
    "local function is_pending(frontier, group, id)\n"                         \
    "  return #redis.call('XPENDING', frontier, group, id, id, 1) > 0\n"       \
    "end\n"

// KEYS: frontier, counts, seen-sets...; ARGV: (fingerprint, url, depth)...
inline constexpr const char* kAddLinks = ZIMBREL_ADD_LINKS "return add_links(KEYS[1], KEYS[2], 3, 1)\n";

// A page done: its records, then its new links, then the acknowledgement. A page that is
// no longer pending was completed (or given up) already, by this worker before a lost
// answer or by one that took it over, and gives nothing a second time.
// KEYS: frontier, counts, records, errors, seen-sets...
// ARGV: group, entry id, record count, (key, kind, json)..., (fingerprint, url, depth)...
// The acknowledgement comes first in the script, as the test of whether the page is
// still pending: the script runs whole or not at all, so the order within it is free.
inline constexpr const char* kComplete = ZIMBREL_ADD_LINKS
    "if redis.call('XACK', KEYS[1], ARGV[1], ARGV[2]) == 0 then return 0 end\n"
    "local n = tonumber(ARGV[3])\n"
    "for r = 0, n - 1 do\n"
    "  local a = 4 + r * 3\n"
    "  redis.call('XADD', KEYS[3], '*', 'key', ARGV[a], 'kind', ARGV[a + 1], 'json', ARGV[a + 2])\n"
    "end\n"
    "if n > 0 then redis.call('HINCRBY', KEYS[2], 'records', n) end\n"
    "add_links(KEYS[1], KEYS[2], 5, 4 + n * 3)\n"
    "redis.call('XDEL', KEYS[1], ARGV[2])\n"
    "redis.call('HDEL', KEYS[4], ARGV[2])\n"
    "redis.call('HINCRBY', KEYS[2], 'acked', 1)\n"
    "redis.call('HINCRBY', KEYS[2], 'done', 1)\n"
    "return 1\n";

// A page failed. For good: to the dead stream with its error. Otherwise its error is
// kept and the page made to look held for `lease - pause`, so that a worker takes it
// over after `pause`. Returns 0 when the page was no longer pending, 1 dead, 2 retried.
// KEYS: frontier, counts, dead, errors
// ARGV: group, entry id, url, error, final (1 or 0), consumer, idle to set
inline constexpr const char* kFail = ZIMBREL_RELEASE_PAGE ZIMBREL_IS_PENDING
    "if not is_pending(KEYS[1], ARGV[1], ARGV[2]) then return 0 end\n"
    "if ARGV[5] == '1' then\n"
    "  redis.call('XADD', KEYS[3], '*', 'url', ARGV[3], 'error', ARGV[4])\n"
    "  release_page(KEYS[1], KEYS[2], KEYS[4], ARGV[1], ARGV[2], 'dead')\n"
    "  return 1\n"
    "end\n"
    "redis.call('HSET', KEYS[4], ARGV[2], ARGV[4])\n"
    "redis.call('XCLAIM', KEYS[1], ARGV[1], ARGV[6], 0, ARGV[2], 'IDLE', ARGV[7], 'JUSTID')\n"
    "return 2\n";

// Takes over one page whose holder has not refreshed it for the lease. A page delivered
// more often than allowed goes to the dead stream with its last error instead, and the
// search goes on. Returns {} or {id, fields, deliveries}.
// KEYS: frontier, counts, dead, errors
// ARGV: group, consumer, lease in ms, most deliveries, error for a page whose holders died
inline constexpr const char* kTakeStale = ZIMBREL_RELEASE_PAGE
    "local cursor = '0-0'\n"
    "for round = 1, 100 do\n"
    "  local r = redis.call('XAUTOCLAIM', KEYS[1], ARGV[1], ARGV[2], ARGV[3], cursor, 'COUNT', 1)\n"
    "  cursor = r[1]\n"
    "  for _, e in ipairs(r[2]) do\n"
    "    local id = e[1]\n"
    "    local p = redis.call('XPENDING', KEYS[1], ARGV[1], id, id, 1)\n"
    "    local deliveries = p[1][4]\n"
    "    if deliveries <= tonumber(ARGV[4]) then return {id, e[2], deliveries} end\n"
    "    local url = ''\n"
    "    local fields = e[2]\n"
    "    for f = 1, #fields, 2 do if fields[f] == 'url' then url = fields[f + 1] end end\n"
    "    local error = redis.call('HGET', KEYS[4], id) or ARGV[5]\n"
    "    redis.call('XADD', KEYS[3], '*', 'url', url, 'error', error)\n"
    "    release_page(KEYS[1], KEYS[2], KEYS[4], ARGV[1], id, 'dead')\n"
    "  end\n"
    "  if cursor == '0-0' then return {} end\n"
    "end\n"
    "return {}\n";

// Resets the lease of the pages this consumer still holds; a page another worker took
// over meanwhile is left to it. KEYS: frontier; ARGV: group, consumer, ids...
inline constexpr const char* kKeepAlive =
    "local kept = 0\n"
    "for i = 3, #ARGV do\n"
    "  local p = redis.call('XPENDING', KEYS[1], ARGV[1], ARGV[i], ARGV[i], 1)\n"
    "  if #p > 0 and p[1][2] == ARGV[2] then\n"
    "    redis.call('XCLAIM', KEYS[1], ARGV[1], ARGV[2], 0, ARGV[i], 'JUSTID')\n"
    "    kept = kept + 1\n"
    "  end\n"
    "end\n"
    "return kept\n";

// A request to a host: granted (0) when fewer than per_host are in flight and the gap
// since the last granted start has passed, in the server's clock, which every worker
// shares, to the microsecond; otherwise the milliseconds to wait. A hold expires unless
// refreshed, so a worker that dies frees its place.
#define ZIMBREL_RESERVE                                                                        \
    "local function reserve(holds, next, gap, per_host, hold_id, hold)\n"                      \
    "  local t = redis.call('TIME')\n"                                                          \
    "  local now = tonumber(t[1]) * 1000000 + tonumber(t[2])\n"                                 \
    "  local now_ms = math.floor(now / 1000)\n"                                                 \
    "  redis.call('ZREMRANGEBYSCORE', holds, '-inf', now_ms)\n"                                 \
    "  if redis.call('ZCARD', holds) >= per_host then return 1 end\n"                           \
    "  local next_start = tonumber(redis.call('GET', next) or '0')\n"                           \
    "  if now < next_start then return math.ceil((next_start - now) / 1000) end\n"              \
    "  redis.call('ZADD', holds, now_ms + hold, hold_id)\n"                                     \
    "  redis.call('PEXPIRE', holds, hold)\n"                                                    \
    "  if gap > 0 then\n"                                                                       \
    "    redis.call('SET', next, string.format('%.0f', now + gap * 1000), 'PX', gap + 1000)\n"   \
    "  end\n"                                                                                   \
    "  return 0\n"                                                                              \
    "end\n"

// KEYS: holds (sorted set), next start; ARGV: gap ms, per_host, hold id, hold ms
inline constexpr const char* kReserveHost = ZIMBREL_RESERVE
    "return reserve(KEYS[1], KEYS[2], tonumber(ARGV[1]), tonumber(ARGV[2]), ARGV[3], tonumber(ARGV[4]))\n";

// Admissions under the cap (max_pages) are claimed a few at a time, so that a worker
// asks once for several pages. `counts.admitted` counts what was claimed, `tokens`
// what each worker claimed and has not yet reported used, and `token-leases` when a
// worker's claims lapse: those of a worker that stopped refreshing go back to the cap.
// Returns how many were claimed; 0 when the cap is spent; -1 when it is spent only as
// far as other workers' claims may yet go back, so that the asker waits instead of
// letting a page go that the cap still allows.
// KEYS: counts, tokens, token-leases; ARGV: max pages, how many, consumer, used since
// its last claim, lease ms
inline constexpr const char* kClaimAdmits =
    "local t = redis.call('TIME')\n"
    "local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)\n"
    "local used = tonumber(ARGV[4])\n"
    "if used > 0 and redis.call('HINCRBY', KEYS[2], ARGV[3], -used) <= 0 then redis.call('HDEL', KEYS[2], ARGV[3]) end\n"
    "for _, c in ipairs(redis.call('ZRANGEBYSCORE', KEYS[3], '-inf', now)) do\n"
    "  local unused = tonumber(redis.call('HGET', KEYS[2], c) or '0')\n"
    "  if unused > 0 then redis.call('HINCRBY', KEYS[1], 'admitted', -unused) end\n"
    "  redis.call('HDEL', KEYS[2], c)\n"
    "  redis.call('ZREM', KEYS[3], c)\n"
    "end\n"
    "local left = tonumber(ARGV[1]) - tonumber(redis.call('HGET', KEYS[1], 'admitted') or '0')\n"
    "if left > 0 then\n"
    "  local n = math.min(tonumber(ARGV[2]), left)\n"
    "  redis.call('HINCRBY', KEYS[1], 'admitted', n)\n"
    "  redis.call('HINCRBY', KEYS[2], ARGV[3], n)\n"
    "  redis.call('ZADD', KEYS[3], now + tonumber(ARGV[5]), ARGV[3])\n"
    "  return n\n"
    "end\n"
    "for _, v in ipairs(redis.call('HVALS', KEYS[2])) do\n"
    "  if tonumber(v) > 0 then return -1 end\n"
    "end\n"
    "return 0\n";

// A worker gives back the claims it has not used and reports those it used.
// KEYS: counts, tokens, token-leases; ARGV: consumer, unused, used
inline constexpr const char* kReturnAdmits =
    "local unused = tonumber(ARGV[2])\n"
    "if unused > 0 then redis.call('HINCRBY', KEYS[1], 'admitted', -unused) end\n"
    "if redis.call('HINCRBY', KEYS[2], ARGV[1], -(unused + tonumber(ARGV[3]))) <= 0 then\n"
    "  redis.call('HDEL', KEYS[2], ARGV[1])\n"
    "  redis.call('ZREM', KEYS[3], ARGV[1])\n"
    "end\n"
    "return 1\n";

// Keeps a worker's claims from lapsing. KEYS: tokens, token-leases; ARGV: consumer, lease ms
inline constexpr const char* kRefreshAdmits =
    "if redis.call('HEXISTS', KEYS[1], ARGV[1]) == 0 then return 0 end\n"
    "local t = redis.call('TIME')\n"
    "local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)\n"
    "redis.call('ZADD', KEYS[2], now + tonumber(ARGV[2]), ARGV[1])\n"
    "return 1\n";

// Extends this room's holds on hosts. KEYS: holds...; ARGV: hold ms, hold id for each key.
inline constexpr const char* kRefreshHosts =
    "local t = redis.call('TIME')\n"
    "local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)\n"
    "local hold = tonumber(ARGV[1])\n"
    "for i = 1, #KEYS do\n"
    "  redis.call('ZADD', KEYS[i], 'XX', now + hold, ARGV[i + 1])\n"
    "  redis.call('PEXPIRE', KEYS[i], hold)\n"
    "end\n"
    "return #KEYS\n";

// Hands pages back that this consumer took and neither completed nor failed (a stop cut
// their fetch short): each goes to the end of the frontier as a new entry, never
// delivered, so that the next worker takes it at once and its deliveries start again.
// The counts stay as they are: the page is still to be done. KEYS: frontier, errors;
// ARGV: group, consumer, ids...
inline constexpr const char* kHandBack =
    "local handed = 0\n"
    "for i = 3, #ARGV do\n"
    "  local p = redis.call('XPENDING', KEYS[1], ARGV[1], ARGV[i], ARGV[i], 1)\n"
    "  if #p > 0 and p[1][2] == ARGV[2] then\n"
    "    local entry = redis.call('XRANGE', KEYS[1], ARGV[i], ARGV[i])\n"
    "    redis.call('XACK', KEYS[1], ARGV[1], ARGV[i])\n"
    "    redis.call('XDEL', KEYS[1], ARGV[i])\n"
    "    redis.call('HDEL', KEYS[2], ARGV[i])\n"
    "    if #entry > 0 then\n"
    "      redis.call('XADD', KEYS[1], '*', unpack(entry[1][2]))\n"
    "      handed = handed + 1\n"
    "    end\n"
    "  end\n"
    "end\n"
    "return handed\n";

// Removes a consumer that holds nothing, so that the group does not collect the names of
// every worker that ever ran. KEYS: frontier; ARGV: group, consumer.
inline constexpr const char* kLeave =
    "if #redis.call('XPENDING', KEYS[1], ARGV[1], '-', '+', 1, ARGV[2]) == 0 then\n"
    "  redis.call('XGROUP', 'DELCONSUMER', KEYS[1], ARGV[1], ARGV[2])\n"
    "  return 1\n"
    "end\n"
    "return 0\n";

#undef ZIMBREL_ADD_LINKS
#undef ZIMBREL_RELEASE_PAGE
#undef ZIMBREL_IS_PENDING
#undef ZIMBREL_RESERVE

}  // namespace zimbrel::crawl::scripts
