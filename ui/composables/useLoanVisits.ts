// The loans pages that open on the loan their address names (?loan=3): every
// visit starts afresh, also one that only changes the query (a loan's link,
// then the tab), as the router keeps the page for it. A visit's reads are
// kept only while it is the newest.
import { onBeforeRouteUpdate, useRoute, type LocationQuery } from 'vue-router'
import { queryLoanId } from '../lib/loans/loansNav'
import { newestOnly } from '../lib/core/newest'

export function useLoanVisits(visit: (loanId: number, isNewest: () => boolean) => Promise<void>): void {
  const route = useRoute()
  const visits = newestOnly()
  const start = (query: LocationQuery) => visit(queryLoanId(query.loan), visits())
  onBeforeRouteUpdate((to) => {
    void start(to.query)
  })
  void start(route.query)
}
