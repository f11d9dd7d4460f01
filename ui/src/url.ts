// Which URLs the page treats as web addresses.

/**
 * Whether the backend would open this URL: it opens http and https URLs only, written with that
 * scheme in lower case, and refuses anything holding a NUL (which would cut the URL short).
 */
export function isHttpUrl(url: string): boolean {
  return (url.startsWith("https://") || url.startsWith("http://")) && !url.includes("\0");
}
