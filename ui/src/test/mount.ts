import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach } from 'vitest';

/**
 * Gives each test of the calling file a fresh element in the document to render into, and after
 * the test unmounts what was rendered there, so its effects clean up, and takes the element out.
 * Call it at the top of a test file; it answers the current test's element.
 */
export function mountContainer(): () => HTMLElement {
  let container: HTMLElement | undefined;
  const current = () => {
    if (!container) throw new Error('the container exists only while a test runs');
    return container;
  };
  beforeEach(() => {
    container = document.createElement('div');
    document.body.append(container);
  });
  afterEach(async () => {
    const mounted = current();
    await act(() => render(null, mounted));
    mounted.remove();
  });
  return current;
}
