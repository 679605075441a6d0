// The city line of a postal address.

type Part = string | null | undefined

function joinPresent(parts: Part[], separator: string): string {
  return parts.filter((part): part is string => part != null && part !== '').join(separator)
}

/** "City, ST 12345", leaving out the empty parts; blanks are kept as given. */
export function cityStateZip(city: Part, state: Part, zip: Part): string {
  return joinPresent([joinPresent([city, state], ', '), zip], ' ')
}
