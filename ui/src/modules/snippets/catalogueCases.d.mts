export type CatalogueExpectation = string | { error: string | RegExp };

/** [snippet id, input text, expected text or failure] */
export type CatalogueCase = [id: string, input: string, expected: CatalogueExpectation];

export declare const CATALOGUE_CASES: readonly CatalogueCase[];
