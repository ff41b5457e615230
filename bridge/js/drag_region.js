const ATTRIBUTE = 'data-kestrin-drag-region';
const CLICKABLE_TAGS = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
const CLICKABLE_ROLES = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];

function isClickable(element) {
  if (CLICKABLE_TAGS.includes(element.tagName)) return true;
  if (element.hasAttribute('contenteditable') && element.getAttribute('contenteditable') !== 'false') {
    return true;
  }
  if (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') return true;
  return CLICKABLE_ROLES.includes(element.getAttribute('role'));
}

// Walks from the clicked element upward through the composed path.
function inDragRegion(event) {
  const path = event.composedPath();
  const clicked = path[0];
  for (const element of path) {
    if (!element || element.nodeType !== 1) continue;
    if (element.hasAttribute(ATTRIBUTE)) {
      const value = element.getAttribute(ATTRIBUTE);
      if (value === 'false') return false;
      if (value === 'deep') return true;
      if (value === '' || value === 'true') return element === clicked;
      continue;
    }
    if (isClickable(element)) return false;
  }
  return false;
}

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!inDragRegion(event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
  window.__KESTRIN_INTERNALS__.invoke('plugin:window|' + command);
});
