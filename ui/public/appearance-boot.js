/*
 * Runs before the page's first paint: a classic, blocking script in <head>, kept as its own file
 * because the page's CSP forbids inline scripts. It reads the stored appearance from local storage
 * (keys and stored forms as in src/modules/settings/appearance/settings.ts) and puts the values
 * that decide the first frame onto the root element, the same way applyAppearance does later.
 * The full settings are applied again by the page's module code before the view renders.
 *
 * A translucent window is marked as soon as "corvane.zest.transparent" is "1", even at opacity
 * 100, so that the very first frame is never an opaque flash on a see-through window; the full
 * application then decides for good.
 */
(function () {
  var root = document.documentElement;
  var read = function (key) {
    try {
      return window.localStorage.getItem('corvane.zest.' + key);
    } catch (error) {
      return null;
    }
  };
  var hex = function (value) {
    if (typeof value !== 'string') return null;
    var match = /^#?([0-9a-f]{6})$/i.exec(value.trim());
    return match ? '#' + match[1].toLowerCase() : null;
  };
  var number = function (value) {
    if (typeof value !== 'string' || value.trim() === '') return null;
    var n = Number(value);
    return isFinite(n) ? n : null;
  };
  var rgba = function (color, alpha) {
    return (
      'rgba(' +
      parseInt(color.slice(1, 3), 16) +
      ', ' +
      parseInt(color.slice(3, 5), 16) +
      ', ' +
      parseInt(color.slice(5, 7), 16) +
      ', ' +
      alpha +
      ')'
    );
  };

  try {
    var style = root.style;
    var background = hex(read('bgColor')) || '#121212';
    if (read('transparent') === '1') {
      var opacity = number(read('opacity'));
      if (opacity === null) opacity = 40;
      var fill = rgba(background, opacity / 100);
      root.classList.add('is-transparent');
      style.setProperty('--app-background', fill);
      style.setProperty('--titlebar-background', fill);
    } else {
      style.setProperty('--app-background', background);
      style.setProperty('--titlebar-background', '#292929');
    }

    var family = read('fontFamily');
    if (family && family.trim() !== '') style.setProperty('--editor-font-family', family);
    var size = number(read('editorFontSize'));
    style.setProperty('--editor-font-size', (size === null ? 14 : Math.min(28, Math.max(9, Math.round(size)))) + 'px');
    style.setProperty('--editor-text', hex(read('fontColor')) || '#d4d4d4');
    var themes = ['zest-dark', 'atom-one-dark', 'github-dark', 'dracula', 'monokai'];
    var theme = read('syntaxTheme');
    root.setAttribute('data-syntax-theme', themes.indexOf(theme) >= 0 ? theme : 'monokai');
  } catch (error) {
    // A failure here only costs the first frame its look; the module code applies it again.
  }
})();
