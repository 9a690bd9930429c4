/** Member `name` of an answer object, or undefined when the answer is not an object. */
export function member(answer: unknown, name: string): unknown {
  if (typeof answer !== 'object' || answer === null) return undefined;
  return (answer as Record<string, unknown>)[name];
}

/** The `ok` of an outcome object; anything but a literal true counts as failure. */
export function outcomeOk(answer: unknown): boolean {
  return member(answer, 'ok') === true;
}
