import { createApp } from 'vue'
import App from './App.vue'
import { router } from './router'

const app = createApp(App)
app.use(router)
// Nothing reaches the user from here; uncaught failures go to the console.
app.config.errorHandler = (err) => {
  console.error(err)
}
router.onError((err) => {
  console.error(err)
})
app.mount('#app')
