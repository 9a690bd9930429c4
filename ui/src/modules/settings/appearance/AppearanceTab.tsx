import { useEffect, useRef, useState } from 'preact/hooks';
import type { Tokenizer } from '../../editor/tokenizer';
import { notifyAppToast } from '../../toast';
import { IconButton, SettingsCard, SettingsRow, Switch } from '../controls/SettingsControls';
import { Choice, ColorPicker, HexField, NumberBox } from './controls';
import { fontChoices, googleFontFamily, webFontFamilyValue } from './fontChoices';
import {
  type AppearanceSettings,
  clampFontSize,
  clampOpacity,
  cloneAppearance,
  DEFAULT_BACKGROUND_COLOR,
  DEFAULT_FONT_COLOR,
  isGoogleFontsUrl,
  MAX_FONT_SIZE,
  MIN_FONT_SIZE,
  OPACITY_STEP,
  type TitlebarActionId,
} from './settings';
import { SyntaxPreview } from './SyntaxPreview';
import { SYNTAX_THEMES, type SyntaxThemeId } from './themes';
import { TitlebarActionEditor } from './TitlebarActionEditor';
import type { TitlebarLayout } from './titlebarDrag';
import { RESET_GLYPH } from '../../icons/LineIcon';

export const GOOGLE_FONTS_PLACEHOLDER = 'https://fonts.googleapis.com/css2?family=Inter:wght@400;600&display=swap';

/** The part of the preference runtime the tab uses. */
export interface AppearancePreferences {
  getState(): { appearance: AppearanceSettings };
  subscribe(listener: () => void): () => void;
  updateAppearance(settings: AppearanceSettings): unknown;
}

export interface AppearanceTabProps {
  preferences: AppearancePreferences;
  /** A restore of defaults runs: every change is ignored meanwhile. */
  busy?: boolean;
  /** Live Send's titlebar action is only shown, and so only arranged, while Live Send is available. */
  liveSendAvailable?: boolean;
  /** The editor's highlighter unless a test brings its own. */
  tokenizer?: Tokenizer;
}

type PickerId = 'background' | 'font';
type ChoiceId = 'family' | 'theme';

const LIVE_SEND_HIDDEN: ReadonlySet<TitlebarActionId> = new Set(['live-send']);
const NOTHING_HIDDEN: ReadonlySet<TitlebarActionId> = new Set();

function useAppearance(preferences: AppearancePreferences): AppearanceSettings {
  const [settings, setSettings] = useState(() => preferences.getState().appearance);
  useEffect(() => {
    const update = () => setSettings(preferences.getState().appearance);
    update();
    return preferences.subscribe(update);
  }, [preferences]);
  return settings;
}

/**
 * Closes an open popup (a colour picker or a choice list) on a press outside the elements that
 * belong to it, and on Escape, which is then kept from closing the dialog as well. The listeners
 * outlive the popup until the effects run; they read whether it is still open from the last
 * render, so a second quick Escape reaches the dialog.
 */
function usePopupDismissal(open: boolean, inside: () => (Element | null)[], close: () => void) {
  const latest = useRef({ open, inside, close });
  latest.current = { open, inside, close };
  useEffect(() => {
    if (!open) return;
    const onPress = (event: Event) => {
      if (!latest.current.open) return;
      const target = event.target as Node | null;
      if (latest.current.inside().some((element) => element && target && element.contains(target))) return;
      latest.current.close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || !latest.current.open) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      latest.current.close();
    };
    // Capture on the window runs before the pad's own shortcut handling on the document.
    window.addEventListener('mousedown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);
}

export function AppearanceTab({ preferences, busy = false, liveSendAvailable = false, tokenizer }: AppearanceTabProps) {
  const settings = useAppearance(preferences);
  const [picker, setPicker] = useState<PickerId | null>(null);
  const [choice, setChoice] = useState<ChoiceId | null>(null);
  const [fontUrl, setFontUrl] = useState('');

  const swatches = { background: useRef<HTMLButtonElement>(null), font: useRef<HTMLButtonElement>(null) };
  const pickers = { background: useRef<HTMLDivElement>(null), font: useRef<HTMLDivElement>(null) };
  const choices = { family: useRef<HTMLDivElement>(null), theme: useRef<HTMLDivElement>(null) };

  usePopupDismissal(
    picker !== null,
    () => (picker ? [pickers[picker].current, swatches[picker].current] : []),
    () => setPicker(null),
  );
  usePopupDismissal(
    choice !== null,
    () => (choice ? [choices[choice].current] : []),
    () => setChoice(null),
  );

  /** Every change goes out whole, built on what is current now rather than at the last render. */
  const change = (patch: Partial<AppearanceSettings>) => {
    if (busy) return;
    preferences.updateAppearance({ ...cloneAppearance(preferences.getState().appearance), ...patch });
  };

  const commitOpacity = (text: string) => {
    const next = clampOpacity(text);
    if (busy) return settings.opacity;
    if (next !== preferences.getState().appearance.opacity) change({ opacity: next });
    return next;
  };

  const commitFontSize = (text: string) => {
    const next = clampFontSize(text);
    if (busy) return settings.fontSize;
    if (next !== preferences.getState().appearance.fontSize) change({ fontSize: next });
    return next;
  };

  const stepFontSize = (delta: number) => change({ fontSize: clampFontSize(settings.fontSize + delta) });

  const addFont = () => {
    if (busy) return;
    const url = fontUrl.trim();
    if (!isGoogleFontsUrl(url)) {
      notifyAppToast({
        kind: 'error',
        title: 'Invalid Google Fonts URL',
        message: 'Paste a stylesheet URL from https://fonts.googleapis.com/css2?family=…',
        surface: 'settings',
      });
      return;
    }
    const current = preferences.getState().appearance.googleFonts;
    if (!current.includes(url)) change({ googleFonts: [...current, url] });
    setFontUrl('');
  };

  const removeFont = (url: string) =>
    change({ googleFonts: preferences.getState().appearance.googleFonts.filter((u) => u !== url) });

  const togglePicker = (id: PickerId) => setPicker((open) => (open === id ? null : id));
  const openChoice = (id: ChoiceId) => (open: boolean) => {
    setChoice(open ? id : null);
  };

  const colorRow = (
    id: PickerId,
    texts: { label: string; description: string; reset: string; field: string; swatch: string },
    value: string,
    fallback: string,
    field: 'backgroundColor' | 'fontColor',
  ) => (
    <SettingsRow
      label={texts.label}
      description={texts.description}
      below={
        picker === id && (
          <ColorPicker pickerRef={pickers[id]} value={value} onChange={(hex) => change({ [field]: hex })} />
        )
      }
    >
      {() => (
        <div class="appearance-color">
          <IconButton label={texts.reset} disabled={value === fallback} onClick={() => change({ [field]: fallback })}>
            {RESET_GLYPH}
          </IconButton>
          <HexField label={texts.field} value={value} onChange={(hex) => change({ [field]: hex })} />
          <button
            ref={swatches[id]}
            type="button"
            class="appearance-swatch"
            aria-label={texts.swatch}
            aria-expanded={picker === id}
            style={{ background: value }}
            onClick={() => togglePicker(id)}
          />
        </div>
      )}
    </SettingsRow>
  );

  const layout: TitlebarLayout = {
    order: settings.titlebarActionOrder,
    collapsedCount: settings.titlebarCollapsedCount,
  };
  const families = fontChoices(settings.googleFonts);
  const familyOptions = families.map((family) => ({ ...family, fontFamily: family.value }));
  if (!families.some((family) => family.value === settings.fontFamily)) {
    // A family typed elsewhere (an import, another machine's sync) stays shown as it is.
    familyOptions.push({ label: settings.fontFamily, value: settings.fontFamily, fontFamily: settings.fontFamily });
  }

  return (
    <div class="settings-body appearance-tab" aria-disabled={busy}>
      <SettingsCard>
        <SettingsRow
          label="Titlebar actions"
          description="Drag actions to reorder them. Move the dotted button to choose what stays visible while collapsed."
        >
          {({ labelId }) => (
            <TitlebarActionEditor
              layout={layout}
              hidden={liveSendAvailable ? NOTHING_HIDDEN : LIVE_SEND_HIDDEN}
              context={{
                pinned: settings.alwaysOnTop,
                liveSendAvailable,
                settingsAvailable: true,
                liveSendUnread: 0,
              }}
              labelledBy={labelId}
              onChange={(next) =>
                change({ titlebarActionOrder: next.order, titlebarCollapsedCount: next.collapsedCount })
              }
            />
          )}
        </SettingsRow>

        <SettingsRow label="Transparent window" description="Let content behind Zest show through.">
          {({ labelId, descriptionId }) => (
            <Switch
              checked={settings.transparent}
              labelledBy={labelId}
              describedBy={descriptionId}
              onChange={(transparent) => change({ transparent })}
            />
          )}
        </SettingsRow>

        <SettingsRow label="Window opacity" description="Available when transparency is on.">
          {() => (
            <div class="appearance-opacity">
              <input
                type="range"
                class="appearance-slider"
                min={0}
                max={100}
                step={OPACITY_STEP}
                value={settings.opacity}
                aria-label="Window opacity"
                aria-valuetext={`${settings.opacity}%`}
                disabled={!settings.transparent}
                onInput={(event) => {
                  const next = clampOpacity(event.currentTarget.value);
                  if (next !== preferences.getState().appearance.opacity) change({ opacity: next });
                }}
              />
              <NumberBox
                label="Opacity value"
                value={settings.opacity}
                disabled={!settings.transparent}
                onCommit={commitOpacity}
              />
              <span class="settings-meta" aria-hidden="true">
                %
              </span>
            </div>
          )}
        </SettingsRow>

        {colorRow(
          'background',
          {
            label: 'Background',
            description: 'Used for the pad and transparent tint.',
            reset: 'Reset background',
            field: 'Background hex color',
            swatch: 'Background color',
          },
          settings.backgroundColor,
          DEFAULT_BACKGROUND_COLOR,
          'backgroundColor',
        )}

        <SettingsRow label="Editor font" description="Choose a family and size.">
          {() => (
            <div class="appearance-font">
              <Choice
                label="Font family"
                rootRef={choices.family}
                options={familyOptions}
                value={settings.fontFamily}
                open={choice === 'family'}
                onOpenChange={openChoice('family')}
                onChange={(fontFamily) => change({ fontFamily })}
              />
              <div class="appearance-stepper">
                <button
                  type="button"
                  class="settings-button settings-button-icon"
                  aria-label="Decrease font size"
                  disabled={settings.fontSize <= MIN_FONT_SIZE}
                  onClick={() => stepFontSize(-1)}
                >
                  −
                </button>
                <NumberBox label="Font size" value={settings.fontSize} onCommit={commitFontSize} />
                <button
                  type="button"
                  class="settings-button settings-button-icon"
                  aria-label="Increase font size"
                  disabled={settings.fontSize >= MAX_FONT_SIZE}
                  onClick={() => stepFontSize(1)}
                >
                  +
                </button>
              </div>
            </div>
          )}
        </SettingsRow>

        {colorRow(
          'font',
          {
            label: 'Editor font color',
            description: 'Text color used in the pad.',
            reset: 'Reset editor font color',
            field: 'Editor font hex color',
            swatch: 'Editor font color',
          },
          settings.fontColor,
          DEFAULT_FONT_COLOR,
          'fontColor',
        )}

        <SettingsRow
          label="Auto-close brackets and quotes"
          description="Complete parentheses, brackets, braces, and quotes while typing."
        >
          {({ labelId, descriptionId }) => (
            <Switch
              checked={settings.autoCloseBrackets}
              labelledBy={labelId}
              describedBy={descriptionId}
              onChange={(autoCloseBrackets) => change({ autoCloseBrackets })}
            />
          )}
        </SettingsRow>

        <SettingsRow
          label="Custom font"
          below={
            settings.googleFonts.length > 0 && (
              <ul class="appearance-fonts" aria-label="Added fonts">
                {settings.googleFonts.map((url) => {
                  const family = googleFontFamily(url);
                  return (
                    <li key={url} class="appearance-font-line">
                      <span class="appearance-font-name" style={{ fontFamily: webFontFamilyValue(family) }} title={url}>
                        {family}
                      </span>
                      <button
                        type="button"
                        class="settings-button"
                        aria-label={`Delete ${family}`}
                        onClick={() => removeFont(url)}
                      >
                        Delete
                      </button>
                    </li>
                  );
                })}
              </ul>
            )
          }
        >
          {() => (
            <form
              class="appearance-add-font"
              onSubmit={(event) => {
                event.preventDefault();
                addFont();
              }}
            >
              <input
                type="text"
                class="settings-input appearance-font-url"
                aria-label="Google Fonts CSS URL"
                placeholder={GOOGLE_FONTS_PLACEHOLDER}
                spellcheck={false}
                autoComplete="off"
                value={fontUrl}
                onInput={(event) => setFontUrl(event.currentTarget.value)}
              />
              <button type="submit" class="settings-button" disabled={fontUrl.trim() === ''}>
                Add
              </button>
            </form>
          )}
        </SettingsRow>

        <SettingsRow
          label="Syntax theme"
          description="Colors used when highlighting a selection."
          class="appearance-theme-row"
          below={<SyntaxPreview settings={settings} tokenizer={tokenizer} />}
        >
          {() => (
            <Choice
              label="Syntax theme"
              rootRef={choices.theme}
              options={SYNTAX_THEMES.map((theme) => ({ value: theme.id, label: theme.label }))}
              value={settings.syntaxTheme}
              open={choice === 'theme'}
              onOpenChange={openChoice('theme')}
              onChange={(id) => change({ syntaxTheme: id as SyntaxThemeId })}
            />
          )}
        </SettingsRow>
      </SettingsCard>
    </div>
  );
}
