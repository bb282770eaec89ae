// What the benchmark programs share: reading their settings and summing up their figures.

/** A non-negative number from the environment variable `name`, or `fallback` when unset. */
export function envNumber(name, fallback) {
  const raw = process.env[name];
  if (raw === undefined || raw === '') return fallback;
  const value = Number(raw);
  if (!Number.isFinite(value) || value < 0) throw new Error(`${name} must be a number, not ${raw}`);
  return value;
}

/** The number of rounds from the first argument (default `fallback`); `usage` when it is not one. */
export function roundsArgument(usage, fallback) {
  const rounds = Number(process.argv[2] ?? fallback);
  if (!Number.isInteger(rounds) || rounds < 1) throw new Error(`usage: ${usage}`);
  return rounds;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** Nearest-rank percentile: the smallest value with at least p % of the values at or below it. */
export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil((p / 100) * sorted.length) - 1)];
}
