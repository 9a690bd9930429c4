import { tokenizeText } from './hljsTokenize';
import type { TokenizeRequest, TokenizeResponse } from './tokenizer';

// The project compiles against the DOM library; only these two members of the worker scope are used.
const scope = self as unknown as {
  addEventListener(type: 'message', listener: (event: MessageEvent<TokenizeRequest>) => void): void;
  postMessage(message: TokenizeResponse): void;
};

scope.addEventListener('message', (event: MessageEvent<TokenizeRequest>) => {
  const { id, text, language } = event.data;
  let response: TokenizeResponse;
  try {
    response = { id, ok: true, result: tokenizeText(text, language) };
  } catch (error) {
    response = { id, ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  scope.postMessage(response);
});
