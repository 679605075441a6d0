// A bank routing number's form: nine digits whose weighted sum ends in 0.

const ROUTING_WEIGHTS = [3, 7, 1, 3, 7, 1, 3, 7, 1]

export function isValidRoutingNumber(text: string): boolean {
  if (!/^[0-9]{9}$/.test(text)) return false
  let sum = 0
  for (let i = 0; i < 9; i++) sum += Number(text[i]) * ROUTING_WEIGHTS[i]
  return sum % 10 === 0
}
