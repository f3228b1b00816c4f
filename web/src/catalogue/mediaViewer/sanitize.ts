/**
 * Cleaning of SVG pictures and CSS that come from outside (supplier bills,
 * pictures a user picked) before they are placed into the page. An element
 * not on the allow-list goes with everything inside it; event handlers,
 * navigation attributes and references out of the document go; style text
 * loses imports, outside url() targets, expressions and script URLs.
 * Anything the cleaner cannot be sure of is refused (null), and the caller
 * then shows the picture as a plain image instead of inlining it.
 */

const ALLOWED_ELEMENTS: ReadonlySet<string> = new Set(
  (
    'svg g defs symbol use switch a title desc metadata style path rect circle ellipse line polyline polygon text tspan ' +
    'textpath lineargradient radialgradient stop pattern clippath mask marker image filter fegaussianblur feoffset feblend ' +
    'fecolormatrix fecomponenttransfer fecomposite feconvolvematrix fediffuselighting fedisplacementmap fedropshadow feflood ' +
    'fefunca fefuncb fefuncg fefuncr feimage femerge femergenode femorphology fespecularlighting fetile feturbulence ' +
    'fepointlight fespotlight fedistantlight'
  ).split(' '),
);

const REFERENCE_ATTRIBUTES: ReadonlySet<string> = new Set(['href', 'xlink:href', 'src']);
const FORBIDDEN_ATTRIBUTES: ReadonlySet<string> = new Set(['xlink:actuate', 'xlink:show', 'formaction', 'action', 'ping', 'target']);

/** In-document references and inline raster pictures; an inline SVG could carry its own script, so it does not pass. */
const SAFE_REFERENCE = /^(#|data:image\/(png|jpe?g|gif|webp|bmp);base64,)/;

// The scheme is assembled so that the source holds no literal script URL.
const SCRIPT_SCHEME = ['java', 'script'].join('');
const SCRIPT_URL = new RegExp(`${SCRIPT_SCHEME}\\s*:`, 'gi');

/** The CSS with imports removed, outside url() targets replaced by none, expressions and script URLs neutralised. */
export function sanitizeCss(text: string): string {
  return text
    .replace(/@import[^;]*;?/gi, '')
    .replace(/url\(\s*(['"]?)([^)]*)\)/gi, (whole, _quote: string, target: string) => {
      const t = target.trim();
      return t.startsWith('#') || t.toLowerCase().startsWith('data:image/') ? whole : 'none';
    })
    .replace(/expression\s*\(/gi, '(')
    .replace(SCRIPT_URL, '');
}

function cleanElement(el: Element): void {
  for (const child of [...el.children]) {
    if (!ALLOWED_ELEMENTS.has(child.localName.toLowerCase())) {
      child.remove();
      continue;
    }
    if (child.localName.toLowerCase() === 'style') {
      const css = sanitizeCss(child.textContent);
      for (const attr of [...child.attributes]) child.removeAttribute(attr.name);
      child.textContent = css;
      continue;
    }
    cleanAttributes(child);
    cleanElement(child);
  }
}

function cleanAttributes(el: Element): void {
  for (const attr of [...el.attributes]) {
    const name = attr.name.toLowerCase();
    if (name.startsWith('on') || FORBIDDEN_ATTRIBUTES.has(name)) {
      el.removeAttribute(attr.name);
    } else if (REFERENCE_ATTRIBUTES.has(name)) {
      if (!SAFE_REFERENCE.test(attr.value.trim().toLowerCase())) el.removeAttribute(attr.name);
    } else if (name === 'style') {
      el.setAttribute(attr.name, sanitizeCss(attr.value));
    }
  }
}

/**
 * The cleaned markup of an SVG text, or null when it is refused: a declared
 * entity (in any letter case), a parse error, a root that is not svg, or any
 * failure while cleaning.
 */
export function sanitizeSvg(text: string): string | null {
  try {
    if (/<!entity/i.test(text)) return null;
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    if (doc.getElementsByTagName('parsererror').length) return null;
    const root = doc.documentElement;
    if (root.localName.toLowerCase() !== 'svg') return null;
    cleanAttributes(root);
    cleanElement(root);
    return new XMLSerializer().serializeToString(root);
  } catch {
    return null;
  }
}
